import { HttpClient, HttpHeaders } from '@angular/common/http';
import { isPlatformBrowser } from '@angular/common';
import { Injectable, PLATFORM_ID, inject, signal } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { DaemonService } from '../daemon/daemon.service';
import { environment } from '../environments/environment';
import { Logger } from '../logging/logger';
import { httpStatusOf, toMessage } from './failure-message';
import { SecureSessionService } from './secure-session.service';
import { tokenExpiryMs } from './token-expiry';

export const ACCOUNT_STORAGE_KEY = 'velbrook-account';
/** An access token that expires sooner than this is refreshed at start. */
export const REFRESH_AHEAD_MS = 86_400_000;
export const RESET_SESSION_EXPIRED = 'Your reset session expired. Please restart the password reset.';
export const EMAIL_LINK_UNSUPPORTED = 'Email-link verification is not supported. Please use the code sent to your email.';

/** The signed-in user as the cloud sends it; fields beyond these travel along untouched. */
export interface UserRecord {
  user_id?: string | number;
  id?: string | number;
  email?: string;
  name?: string;
  display_name?: string;
  [field: string]: unknown;
}

export interface TokenReply {
  access_token?: string;
  refresh_token?: string;
  account?: UserRecord;
  user?: UserRecord;
}

export interface SignUpOptions {
  name?: string;
  phone?: string;
  referral_code?: string;
}

type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

function trimTrailingSlashes(url: string): string {
  return url.replace(/\/+$/, '');
}

function accountOf(reply: TokenReply | null): UserRecord | null {
  return reply?.account ?? reply?.user ?? null;
}

function emptyAsNull(value: string | null | undefined): string | null {
  return value ? value : null;
}

/**
 * Owns the signed-in state of the page and is the one door to the cloud API: restores the
 * session at start, adds the bearer token, refreshes once on a 401 (one refresh shared by
 * every concurrent caller) and carries out the account operations.
 */
@Injectable({ providedIn: 'root' })
export class AuthService {
  private readonly http = inject(HttpClient);
  private readonly store = inject(SecureSessionService);
  private readonly daemon = inject(DaemonService);

  readonly user = signal<UserRecord | null>(null);
  readonly isAuthenticated = signal(false);

  /** A signal, so that whoever keeps the service told of the session sees every new token. */
  private readonly accessTokenValue = signal<string | null>(null);
  private refreshToken: string | null = null;
  private pendingResetEmail = '';
  private pendingResetCode = '';
  private refreshInFlight: Promise<boolean> | null = null;
  private readonly started: Promise<void>;

  private readonly accountBase = trimTrailingSlashes(environment.authApiUrl);
  private readonly protectionBase = trimTrailingSlashes(environment.protectionApiUrl);

  constructor() {
    // The build draws the signed-out screens in advance (app.routes.server.ts): nobody is signed in there.
    this.started = isPlatformBrowser(inject(PLATFORM_ID)) ? this.initAuth() : Promise.resolve();
  }

  url(path: string): string {
    return this.accountBase + path;
  }

  apiUrl(path: string): string {
    return this.url(path);
  }

  protectionUrl(path: string): string {
    return this.protectionBase + path;
  }

  getAccessToken(): string | null {
    return this.accessTokenValue();
  }

  waitForInit(): Promise<void> {
    return this.started;
  }

  // Plain helpers: a failure is logged and the screen sees null (or false).

  authGet<T = unknown>(path: string): Promise<T | null> {
    return this.plain('[Auth] authGet failed:', path, () => this.authorized<T>('GET', this.url(path)));
  }

  protectionGet<T = unknown>(path: string): Promise<T | null> {
    return this.plain('[Auth] protectionGet failed:', path, () => this.authorized<T>('GET', this.protectionUrl(path)));
  }

  authPost<T = unknown>(path: string, body: unknown): Promise<T | null> {
    return this.plain('[Auth] authPost failed:', path, () => this.authorized<T>('POST', this.url(path), body));
  }

  authPut<T = unknown>(path: string, body: unknown): Promise<T | null> {
    return this.plain('[Auth] authPut failed:', path, () => this.authorized<T>('PUT', this.url(path), body));
  }

  authPatch<T = unknown>(path: string, body: unknown): Promise<T | null> {
    return this.plain('[Auth] authPatch failed:', path, () => this.authorized<T>('PATCH', this.url(path), body));
  }

  async authDelete(path: string, body?: unknown): Promise<boolean> {
    const done = await this.plain('[Auth] authDelete failed:', path, async () => {
      await this.authorized('DELETE', this.url(path), body);
      return true;
    });
    return done === true;
  }

  // Strict helpers: the HTTP error (status and body) reaches the caller.

  authGetStrict<T = unknown>(path: string): Promise<T | null> {
    return this.authorized<T>('GET', this.url(path));
  }

  authPostStrict<T = unknown>(path: string, body: unknown): Promise<T | null> {
    return this.authorized<T>('POST', this.url(path), body);
  }

  authPutStrict<T = unknown>(path: string, body: unknown): Promise<T | null> {
    return this.authorized<T>('PUT', this.url(path), body);
  }

  protectionPutStrict<T = unknown>(path: string, body: unknown): Promise<T | null> {
    return this.authorized<T>('PUT', this.protectionUrl(path), body);
  }

  // Account operations: each fails with one readable text.

  async signIn(email: string, password: string): Promise<void> {
    await this.readable(async () => {
      const reply = await this.retry401(() => this.request<TokenReply>('POST', this.url('/auth/login'), { email, password }, null));
      await this.applySession(reply?.access_token ?? null, reply?.refresh_token ?? null, accountOf(reply));
    });
  }

  async signUp(email: string, password: string, options: SignUpOptions = {}): Promise<void> {
    const body: Record<string, string> = { email, password };
    for (const key of ['name', 'phone', 'referral_code'] as const) {
      const value = options[key];
      if (value !== undefined) body[key] = value;
    }
    await this.readable(async () => {
      const reply = await this.retry401(() => this.request<TokenReply>('POST', this.url('/auth/register'), body, null));
      await this.adoptTokensIfGiven(reply);
    });
  }

  async verifyEmail(email: string, code: string): Promise<void> {
    await this.readable(async () => {
      const reply = await this.retry401(() => this.request<TokenReply>('POST', this.url('/auth/verify-email'), { email, code }, null));
      await this.adoptTokensIfGiven(reply);
    });
  }

  async resendVerificationEmail(email: string): Promise<void> {
    await this.readable(() =>
      this.retry401(() => this.request('POST', this.url('/auth/resend-code'), { email, purpose: 'signup_verify' }, null)),
    );
  }

  async sendPasswordResetOtp(email: string): Promise<void> {
    this.pendingResetEmail = email;
    await this.readable(() => this.request('POST', this.url('/auth/forgot-password'), { email }, null));
  }

  async verifyPasswordResetOtp(email: string, code: string): Promise<void> {
    await this.readable(() => this.request('POST', this.url('/auth/verify-password-reset-code'), { email, code }, null));
    this.pendingResetEmail = email;
    this.pendingResetCode = code;
  }

  async updatePassword(newPassword: string): Promise<void> {
    if (!this.pendingResetEmail || !this.pendingResetCode) throw new Error(RESET_SESSION_EXPIRED);
    const body = { email: this.pendingResetEmail, code: this.pendingResetCode, newPassword };
    await this.readable(() => this.retry401(() => this.request('POST', this.url('/auth/reset-password'), body, null)));
    this.pendingResetCode = '';
  }

  async setSession(record: { access_token?: string; refresh_token?: string }): Promise<void> {
    await this.applySession(record.access_token ?? null, emptyAsNull(record.refresh_token), null);
  }

  async verifyOtp(..._args: unknown[]): Promise<never> {
    throw new Error(EMAIL_LINK_UNSUPPORTED);
  }

  async updateName(name: string): Promise<boolean> {
    const reply = await this.authPatch<Record<string, unknown>>('/auth/profile', { name });
    if (reply === null) return false;
    this.user.set({ ...(this.user() ?? {}), ...reply });
    return true;
  }

  async signOut(): Promise<void> {
    if (this.accessToken) {
      await this.request('POST', this.url('/auth/logout'), {}, this.accessToken).catch(() => undefined);
    }
    await this.daemon.clearCloudAuth().catch(() => undefined);
    await this.clearSession();
  }

  async signOutAndReset(): Promise<void> {
    await this.signOut();
    location.replace('/index.html');
  }

  /** One refresh at a time: concurrent callers share the running one and its result. */
  refreshSession(): Promise<boolean> {
    this.refreshInFlight ??= this.runRefresh().finally(() => {
      this.refreshInFlight = null;
    });
    return this.refreshInFlight;
  }

  /** Runs one request; after a 401 and a successful refresh, runs it exactly once more. */
  async retry401<T>(operation: () => Promise<T>): Promise<T> {
    try {
      return await operation();
    } catch (failure) {
      if (httpStatusOf(failure) === 401 && (await this.refreshSession())) return operation();
      throw failure;
    }
  }

  async applySession(accessToken: string | null, refreshToken: string | null, user: UserRecord | null): Promise<void> {
    this.accessToken = emptyAsNull(accessToken);
    this.refreshToken = emptyAsNull(refreshToken);
    if (this.accessToken && this.refreshToken) {
      await this.store.save({ accessToken: this.accessToken, refreshToken: this.refreshToken });
    } else {
      await this.store.clear();
    }
    if (user) this.adoptUser(user);
    this.isAuthenticated.set(this.accessToken !== null);
  }

  async clearSession(): Promise<void> {
    this.accessToken = null;
    this.refreshToken = null;
    await this.store.clear().catch(() => undefined);
    localStorage.removeItem(ACCOUNT_STORAGE_KEY);
    this.user.set(null);
    this.isAuthenticated.set(false);
  }

  private get accessToken(): string | null {
    return this.accessTokenValue();
  }

  private set accessToken(token: string | null) {
    this.accessTokenValue.set(token);
  }

  private async initAuth(): Promise<void> {
    try {
      const session = await this.store.load();
      this.accessToken = session?.accessToken ?? null;
      this.refreshToken = session?.refreshToken ?? null;
      let adopted = false;
      const stored = this.storedUser();
      if (this.accessToken && stored) {
        this.user.set(stored);
        this.isAuthenticated.set(true);
        adopted = true;
      }
      if (this.refreshToken && tokenExpiryMs(this.accessToken) - Date.now() < REFRESH_AHEAD_MS) {
        await this.refreshSession();
      }
      if (this.accessToken && !adopted) {
        const me = await this.request<UserRecord>('GET', this.url('/auth/me'), undefined, this.accessToken);
        if (me) this.adoptUser(me);
        this.isAuthenticated.set(true);
      }
    } catch (failure) {
      Logger.error('[Auth] initAuth error:', failure);
    }
  }

  private async runRefresh(): Promise<boolean> {
    const used = this.refreshToken;
    if (!used) return false;
    try {
      const reply = await this.request<TokenReply>('POST', this.url('/auth/refresh'), { refresh_token: used }, null);
      if (!reply?.access_token) return false;
      await this.applySession(reply.access_token, reply.refresh_token ?? used, this.user());
      this.isAuthenticated.set(true);
      return true;
    } catch (failure) {
      Logger.warn('[Auth] session refresh failed — sign-in required:', failure);
      const status = httpStatusOf(failure);
      if (status === 401 || status === 403) await this.settleRefusedRefresh(used);
      return false;
    }
  }

  /**
   * Another window may have refreshed meanwhile and stored a newer refresh token; only a
   * refusal of the token that is still current ends the session.
   */
  private async settleRefusedRefresh(used: string): Promise<void> {
    const stored = await this.store.load().catch(() => null);
    const current = stored?.refreshToken ?? this.refreshToken;
    if (current === used) await this.clearSession();
    else this.refreshToken = current;
  }

  private async adoptTokensIfGiven(reply: TokenReply | null): Promise<void> {
    if (reply?.access_token) {
      await this.applySession(reply.access_token, reply.refresh_token ?? null, accountOf(reply));
    }
  }

  private adoptUser(user: UserRecord): void {
    localStorage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify(user));
    this.user.set(user);
  }

  private storedUser(): UserRecord | null {
    const text = localStorage.getItem(ACCOUNT_STORAGE_KEY);
    return text ? (JSON.parse(text) as UserRecord) : null;
  }

  private async readable<T>(operation: () => Promise<T>): Promise<T> {
    try {
      return await operation();
    } catch (failure) {
      throw new Error(toMessage(failure));
    }
  }

  private async plain<T>(logText: string, path: string, operation: () => Promise<T | null>): Promise<T | null> {
    try {
      return await operation();
    } catch (failure) {
      Logger.error(logText, path, failure);
      return null;
    }
  }

  /**
   * Waits for start-up, then sends with the bearer token current at each attempt. A 401 for a
   * token that a refresh has already replaced is retried with the new one, without a second
   * refresh (which would spend the refresh token again).
   */
  private async authorized<T>(method: Method, url: string, body?: unknown): Promise<T | null> {
    await this.started;
    const sent = this.accessToken;
    try {
      return await this.request<T>(method, url, body, sent);
    } catch (failure) {
      if (httpStatusOf(failure) !== 401) throw failure;
      const renewed = (this.accessToken !== null && this.accessToken !== sent) || (await this.refreshSession());
      if (!renewed) throw failure;
      return this.request<T>(method, url, body, this.accessToken);
    }
  }

  private request<T = unknown>(method: Method, url: string, body: unknown, bearer: string | null): Promise<T | null> {
    const headers = bearer ? new HttpHeaders({ Authorization: `Bearer ${bearer}` }) : undefined;
    return firstValueFrom(this.http.request<T>(method, url, { body, headers }));
  }
}
