import { HttpErrorResponse, provideHttpClient } from '@angular/common/http';
import { HttpTestingController, TestRequest, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DaemonService } from '../daemon/daemon.service';
import { environment } from '../environments/environment';
import { ACCOUNT_STORAGE_KEY, AuthService, RESET_SESSION_EXPIRED } from './auth.service';
import { CLOUD_UNREACHABLE_TEXT, GENERIC_FAILURE_TEXT, SERVER_FAILED_TEXT, toMessage } from './failure-message';
import { SecureSession, SecureSessionService } from './secure-session.service';

const API = environment.authApiUrl;
const HOUR = 3_600_000;

function jwtExpiringIn(ms: number): string {
  const payload = btoa(JSON.stringify({ exp: Math.floor((Date.now() + ms) / 1000) })).replace(/=+$/, '');
  return `h.${payload}.s`;
}

/** A secure session store held in memory; `stored` is what the credential store holds now. */
class MemoryStore {
  stored: SecureSession | null = null;
  load = vi.fn(async () => this.stored);
  save = vi.fn(async (session: SecureSession) => void (this.stored = session));
  clear = vi.fn(async () => void (this.stored = null));
}

describe('AuthService', () => {
  let store: MemoryStore;
  let http: HttpTestingController;
  const clearCloudAuth = vi.fn(async () => undefined);

  function start(session: SecureSession | null, user: object | null = { user_id: 'u1', email: 'a@b.c' }): AuthService {
    store.stored = session;
    if (user) localStorage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify(user));
    return TestBed.inject(AuthService);
  }

  /** Waits until exactly one request matches, then hands it over. */
  const next = (match: Parameters<HttpTestingController['expectOne']>[0]) => vi.waitFor(() => http.expectOne(match));
  const fail = (request: TestRequest, status: number, body: string | object | null = null) =>
    request.flush(body, { status, statusText: 'refused' });

  beforeEach(() => {
    localStorage.clear();
    store = new MemoryStore();
    clearCloudAuth.mockClear();
    TestBed.configureTestingModule({
      providers: [
        provideHttpClient(),
        provideHttpClientTesting(),
        { provide: SecureSessionService, useValue: store },
        { provide: DaemonService, useValue: { clearCloudAuth } },
      ],
    });
    http = TestBed.inject(HttpTestingController);
  });
  afterEach(() => http.verify());

  describe('start-up', () => {
    it.each([
      ['23 hours ahead', 23 * HOUR, true],
      ['25 hours ahead', 25 * HOUR, false],
    ])('an access token expiring %s refreshes: %s', async (_name, ahead, refreshes) => {
      const auth = start({ accessToken: jwtExpiringIn(ahead), refreshToken: 'r1' });
      if (refreshes) {
        const refresh = await next(`${API}/auth/refresh`);
        expect(refresh.request.body).toEqual({ refresh_token: 'r1' });
        expect(refresh.request.headers.has('Authorization')).toBe(false);
        refresh.flush({ access_token: jwtExpiringIn(48 * HOUR) });
      }
      await auth.waitForInit();
      expect(auth.isAuthenticated()).toBe(true);
      expect(store.stored?.refreshToken).toBe('r1');
    });

    it('treats an access token that is no JWT as expired', async () => {
      const auth = start({ accessToken: 'opaque', refreshToken: 'r1' });
      (await next(`${API}/auth/refresh`)).flush({ access_token: 'new-a', refresh_token: 'r2' });
      await auth.waitForInit();
      expect(auth.getAccessToken()).toBe('new-a');
      expect(store.stored).toEqual({ accessToken: 'new-a', refreshToken: 'r2' });
    });

    it('fetches the user record when none is stored', async () => {
      const auth = start({ accessToken: jwtExpiringIn(48 * HOUR), refreshToken: 'r1' }, null);
      const me = await next(`${API}/auth/me`);
      expect(me.request.headers.get('Authorization')).toMatch(/^Bearer h\./);
      me.flush({ user_id: 'u9', email: 'z@y.x' });
      await auth.waitForInit();
      expect(auth.user()?.user_id).toBe('u9');
      expect(JSON.parse(localStorage.getItem(ACCOUNT_STORAGE_KEY)!).user_id).toBe('u9');
    });

    it('starts signed out when the credential store fails', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      store.load.mockRejectedValueOnce('stored secure session is incomplete');
      const auth = start(null);
      await auth.waitForInit();
      expect(auth.isAuthenticated()).toBe(false);
    });
  });

  describe('401 handling', () => {
    beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => undefined));

    async function signedIn(): Promise<AuthService> {
      const auth = start({ accessToken: jwtExpiringIn(48 * HOUR), refreshToken: 'r1' });
      await auth.waitForInit();
      return auth;
    }

    it('shares one refresh among concurrent 401s and retries each request once with the new token', async () => {
      const auth = await signedIn();
      const lock = auth.protectionGet('/lock');
      const connections = auth.authGet('/connections');
      fail(await next(`${API}/lock`), 401);
      fail(await next(`${API}/connections`), 401);
      const refresh = await next(`${API}/auth/refresh`);
      refresh.flush({ access_token: 'fresh' });
      const retriedLock = await next(`${API}/lock`);
      const retriedConnections = await next(`${API}/connections`);
      expect(retriedLock.request.headers.get('Authorization')).toBe('Bearer fresh');
      retriedLock.flush({ data: { locked: false } });
      retriedConnections.flush([]);
      await expect(lock).resolves.toEqual({ data: { locked: false } });
      await expect(connections).resolves.toEqual([]);
      http.expectNone(`${API}/auth/refresh`);
    });

    it('retries a late 401 for a token already refreshed with the new token, without a second refresh', async () => {
      const auth = await signedIn();
      const lock = auth.protectionGet('/lock');
      const journal = auth.authGet('/journal');
      const firstLock = await next(`${API}/lock`);
      const firstJournal = await next(`${API}/journal`);
      fail(firstLock, 401);
      (await next(`${API}/auth/refresh`)).flush({ access_token: 'fresh' });
      (await next(`${API}/lock`)).flush({ ok: 1 });
      await expect(lock).resolves.toEqual({ ok: 1 });
      // The journal request went out with the old token and is refused only now.
      fail(firstJournal, 401);
      const retried = await next(`${API}/journal`);
      expect(retried.request.headers.get('Authorization')).toBe('Bearer fresh');
      retried.flush([]);
      await expect(journal).resolves.toEqual([]);
      http.expectNone(`${API}/auth/refresh`);
    });

    it('retries only once: a second 401 reaches the caller', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const auth = await signedIn();
      const put = auth.authPutStrict('/settings/onboarding-progress', { value: {} });
      fail(await next(`${API}/settings/onboarding-progress`), 401);
      (await next(`${API}/auth/refresh`)).flush({ access_token: 'fresh' });
      fail(await next(`${API}/settings/onboarding-progress`), 401);
      await expect(put).rejects.toBeInstanceOf(HttpErrorResponse);
    });

    it.each([
      ['the same refresh token still stored signs the user out', 'r1', false],
      ['a newer refresh token stored by another window keeps the session', 'r-other', true],
    ])('a refresh refused with 401: %s', async (_name, storedRefresh, staysSignedIn) => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const auth = await signedIn();
      const get = auth.authGet('/journal');
      fail(await next(`${API}/journal`), 401);
      store.stored = { accessToken: 'x', refreshToken: storedRefresh };
      fail(await next(`${API}/auth/refresh`), 401);
      await expect(get).resolves.toBeNull();
      expect(auth.isAuthenticated()).toBe(staysSignedIn);
      expect(localStorage.getItem(ACCOUNT_STORAGE_KEY) !== null).toBe(staysSignedIn);
    });

    it('keeps the session when the refresh fails for another reason', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const auth = await signedIn();
      const get = auth.authGet('/journal');
      fail(await next(`${API}/journal`), 401);
      fail(await next(`${API}/auth/refresh`), 503);
      await expect(get).resolves.toBeNull();
      expect(auth.isAuthenticated()).toBe(true);
    });
  });

  describe('account operations', () => {
    it.each([
      ['a plain text body', 'Invalid email or password', 'Invalid email or password'],
      ['an object with message', { message: 'Account locked' }, 'Account locked'],
      // No reason given: the sign-in screen puts its own text in place of the empty one.
      ['a blank text body', '   ', ''],
    ])('a failed sign-in with %s fails with that text', async (_name, body, expected) => {
      const auth = start(null, null);
      await auth.waitForInit();
      const signIn = auth.signIn('a@b.c', 'wrong');
      fail(await next(`${API}/auth/login`), 400, body);
      const error = await signIn.catch((failure: Error) => failure.message);
      expect(error).toBe(expected);
    });

    it('signs in without a bearer token and adopts the tokens and the account', async () => {
      const auth = start(null, null);
      await auth.waitForInit();
      const signIn = auth.signIn('a@b.c', 'right');
      const login = await next(`${API}/auth/login`);
      expect(login.request.headers.has('Authorization')).toBe(false);
      expect(login.request.body).toEqual({ email: 'a@b.c', password: 'right' });
      login.flush({ access_token: 'a1', refresh_token: 'r1', user: { id: 5 } });
      await signIn;
      expect(auth.isAuthenticated()).toBe(true);
      expect(auth.user()).toEqual({ id: 5 });
      expect(store.stored).toEqual({ accessToken: 'a1', refreshToken: 'r1' });
    });

    it('refuses a password update without a verified code and sends nothing', async () => {
      const auth = start(null, null);
      await expect(auth.updatePassword('n3w')).rejects.toThrow(RESET_SESSION_EXPIRED);
    });

    it('signs out: logout, service cloud auth cleared, session gone, even when the cloud fails', async () => {
      const auth = start({ accessToken: jwtExpiringIn(48 * HOUR), refreshToken: 'r1' });
      await auth.waitForInit();
      const signOut = auth.signOut();
      fail(await next(`${API}/auth/logout`), 500);
      await signOut;
      expect(clearCloudAuth).toHaveBeenCalledTimes(1);
      expect(auth.isAuthenticated()).toBe(false);
      expect(auth.user()).toBeNull();
      expect(store.stored).toBeNull();
    });
  });
});

describe('toMessage', () => {
  it.each([
    ['a string failure', 'secure session requires access and refresh tokens', 'secure session requires access and refresh tokens'],
    ['an Error', new Error('boom'), 'boom'],
    ['nothing usable', {}, GENERIC_FAILURE_TEXT],
    ['a refusal with its reason', new HttpErrorResponse({ error: { message: 'Email already registered' }, status: 400, url: '/x' }), 'Email already registered'],
    ['a refusal in plain text', new HttpErrorResponse({ error: ' Too many attempts ', status: 429, url: '/x' }), 'Too many attempts'],
    ['a refusal without a reason', new HttpErrorResponse({ error: { code: 1 }, status: 401, url: '/x' }), ''],
    ['a server failure, whatever its text', new HttpErrorResponse({ error: '<html>Bad Gateway</html>', status: 502, url: '/x' }), SERVER_FAILED_TEXT],
    ['a server failure with a JSON message', new HttpErrorResponse({ error: { message: 'db pool exhausted' }, status: 500, url: '/x' }), SERVER_FAILED_TEXT],
    ['a server out of reach', new HttpErrorResponse({ error: new TypeError('Load failed'), status: 0, url: '/x' }), CLOUD_UNREACHABLE_TEXT],
  ])('%s', (_name, failure, expected) => {
    expect(toMessage(failure)).toBe(expected);
  });
});
