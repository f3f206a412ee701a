import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CloudAuthHandover, DaemonService } from '../core/daemon/daemon.service';
import { DEVICE_ID_KEY } from '../core/device/device-id';
import { environment } from '../core/environments/environment';
import { AuthService, UserRecord } from '../core/session/auth.service';
import { installHostBridge, removeHostBridge } from '../core/testing/fake-host-bridge';
import { CLOUD_AUTH_RESEND_MS, CLOUD_AUTH_RETRY_MS, CloudAuthRelay, cloudUserId } from './cloud-auth-relay';

describe('cloudUserId', () => {
  it.each<[string, UserRecord | null, string]>([
    ['user_id first', { user_id: 'u-1', id: 9 }, 'u-1'],
    ['a numeric id as text', { id: 7 }, '7'],
    ['no record', null, ''],
    ['a record without ids', { email: 'a@b.c' }, ''],
  ])('%s', (_name, user, expected) => expect(cloudUserId(user)).toBe(expected));
});

describe('CloudAuthRelay', () => {
  const token = signal<string | null>(null);
  const user = signal<UserRecord | null>(null);
  const isAuthenticated = signal(false);
  const taken = { outcome: 'taken' } as const;
  const unreachable = { outcome: 'unreachable' } as const;
  const busy = { outcome: 'busy' } as const;
  const refused = { outcome: 'refused', message: 'bad request: user_id u-1 is not the user of the cloud access token' } as const;
  const setCloudAuth = vi.fn(async (..._args: unknown[]): Promise<CloudAuthHandover> => taken);
  const clearCloudAuth = vi.fn(async () => undefined);

  function start(): void {
    TestBed.configureTestingModule({
      providers: [
        CloudAuthRelay,
        { provide: AuthService, useValue: { getAccessToken: () => token(), user, isAuthenticated } },
        { provide: DaemonService, useValue: { setCloudAuth, clearCloudAuth } },
      ],
    });
    TestBed.inject(CloudAuthRelay);
  }

  /** Lets the effect see the session's signals, then lets the runs it queued finish. */
  async function settle(): Promise<void> {
    TestBed.tick();
    for (let turn = 0; turn < 20; turn++) await Promise.resolve();
  }

  function signIn(access: string, record: UserRecord = { user_id: 'u-1' }): void {
    token.set(access);
    user.set(record);
    isAuthenticated.set(true);
  }

  beforeEach(() => {
    localStorage.clear();
    token.set(null);
    user.set(null);
    isAuthenticated.set(false);
    setCloudAuth.mockReset().mockResolvedValue(taken);
    clearCloudAuth.mockReset().mockResolvedValue(undefined);
  });
  afterEach(() => {
    removeHostBridge();
    TestBed.resetTestingModule();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('sends nothing for a shell created without a token, then one set_cloud_auth with a new device id', async () => {
    start();
    await settle();
    expect(setCloudAuth).not.toHaveBeenCalled();
    expect(clearCloudAuth).not.toHaveBeenCalled();

    signIn('tok-1');
    await settle();
    const deviceId = localStorage.getItem(DEVICE_ID_KEY);
    expect(deviceId).toMatch(/^[0-9a-f-]{36}$/);
    expect(setCloudAuth.mock.calls).toEqual([[environment.authApiUrl, environment.protectionApiUrl, 'tok-1', 'u-1', deviceId]]);
  });

  it('sends again for a refreshed token and a new user, but not for the same user re-adopted', async () => {
    signIn('tok-1');
    start();
    await settle();
    user.set({ user_id: 'u-1' });
    await settle();
    expect(setCloudAuth).toHaveBeenCalledTimes(1);

    token.set('tok-2');
    await settle();
    expect(setCloudAuth).toHaveBeenCalledTimes(2);
    expect(setCloudAuth.mock.lastCall?.[2]).toBe('tok-2');

    signIn('tok-3', { id: 7 });
    await settle();
    expect(setCloudAuth.mock.lastCall?.slice(2, 4)).toEqual(['tok-3', '7']);
  });

  it('sends one clear_cloud_auth when a shown shell loses its token', async () => {
    signIn('tok-1');
    start();
    await settle();
    token.set(null);
    isAuthenticated.set(false);
    await settle();
    token.set(null);
    user.set(null);
    await settle();
    expect(clearCloudAuth).toHaveBeenCalledTimes(1);
  });

  it('uses "desktop" as the device id when storage is unavailable', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('storage disabled');
    });
    signIn('tok-1');
    start();
    await settle();
    expect(setCloudAuth.mock.lastCall?.[4]).toBe('desktop');
  });

  it.each([
    ['did not reach the service', unreachable],
    ['the service answered "busy"', busy],
  ])('offers a session that %s again until it is taken', async (_name, untaken) => {
    installHostBridge(() => null);
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    setCloudAuth.mockResolvedValueOnce(untaken).mockResolvedValueOnce(untaken);
    signIn('tok-1');
    start();
    await settle();
    expect(setCloudAuth).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(CLOUD_AUTH_RETRY_MS * 2);
    await settle();
    expect(setCloudAuth).toHaveBeenCalledTimes(3);

    await vi.advanceTimersByTimeAsync(CLOUD_AUTH_RETRY_MS * 3);
    user.set({ user_id: 'u-1' });
    await settle();
    expect(setCloudAuth).toHaveBeenCalledTimes(3);
  });

  it('hands the session over again twice a minute while signed in, and stops at sign-out', async () => {
    installHostBridge(() => null);
    vi.useFakeTimers();
    signIn('tok-1');
    start();
    await settle();
    expect(setCloudAuth).toHaveBeenCalledTimes(1);

    // Any local process may have signed the service out meanwhile: it is signed in again within a minute.
    await vi.advanceTimersByTimeAsync(CLOUD_AUTH_RESEND_MS - 1);
    expect(setCloudAuth).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(setCloudAuth).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(CLOUD_AUTH_RESEND_MS);
    expect(setCloudAuth).toHaveBeenCalledTimes(3);
    expect(new Set(setCloudAuth.mock.calls.map((call) => JSON.stringify(call))).size).toBe(1);

    // A new token in between does not add a second cadence.
    token.set('tok-2');
    await settle();
    expect(setCloudAuth).toHaveBeenCalledTimes(4);
    await vi.advanceTimersByTimeAsync(CLOUD_AUTH_RESEND_MS);
    expect(setCloudAuth).toHaveBeenCalledTimes(5);
    expect(setCloudAuth.mock.lastCall?.[2]).toBe('tok-2');

    token.set(null);
    isAuthenticated.set(false);
    await settle();
    expect(clearCloudAuth).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(CLOUD_AUTH_RESEND_MS * 4);
    expect(setCloudAuth).toHaveBeenCalledTimes(5);
    expect(clearCloudAuth).toHaveBeenCalledTimes(1);
  });

  it('sends a refused session again only once the token changes, logging the refusal once', async () => {
    installHostBridge(() => null);
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    setCloudAuth.mockResolvedValue(refused);
    signIn('tok-1');
    start();
    await settle();
    await vi.advanceTimersByTimeAsync(30_000);
    user.set({ user_id: 'u-1' });
    await settle();
    await vi.advanceTimersByTimeAsync(CLOUD_AUTH_RESEND_MS * 3);
    expect(setCloudAuth).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]).toContain(refused.message);

    // A new token is offered at once, and once taken it is handed over on the usual cadence.
    setCloudAuth.mockResolvedValue(taken);
    token.set('tok-2');
    await settle();
    expect(setCloudAuth).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(CLOUD_AUTH_RESEND_MS);
    expect(setCloudAuth).toHaveBeenCalledTimes(3);
    expect(setCloudAuth.mock.lastCall?.[2]).toBe('tok-2');
  });

  it('does not wait for a service in a plain browser, where none can answer', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    setCloudAuth.mockResolvedValue(unreachable);
    signIn('tok-1');
    start();
    await settle();
    await vi.advanceTimersByTimeAsync(CLOUD_AUTH_RETRY_MS * 3);
    expect(setCloudAuth).toHaveBeenCalledTimes(1);
  });
});
