import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installHostBridge, removeHostBridge } from '../testing/fake-host-bridge';
import { BROWSER_SESSION_KEY, LEGACY_ACCESS_TOKEN_KEY, LEGACY_REFRESH_TOKEN_KEY, SecureSessionService } from './secure-session.service';

const STORED = { accessToken: 'stored-a', refreshToken: 'stored-r' };

function putLegacyPair(): void {
  localStorage.setItem(LEGACY_ACCESS_TOKEN_KEY, 'legacy-a');
  localStorage.setItem(LEGACY_REFRESH_TOKEN_KEY, 'legacy-r');
  sessionStorage.setItem(LEGACY_ACCESS_TOKEN_KEY, 'legacy-a');
}

function legacyKeysLeft(): number {
  return [localStorage, sessionStorage].flatMap((storage) =>
    [LEGACY_ACCESS_TOKEN_KEY, LEGACY_REFRESH_TOKEN_KEY].filter((key) => storage.getItem(key) !== null),
  ).length;
}

describe('SecureSessionService', () => {
  let store: SecureSessionService;

  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    store = TestBed.inject(SecureSessionService);
  });
  afterEach(() => removeHostBridge());

  describe('in the desktop host', () => {
    function host(stored: typeof STORED | null) {
      return installHostBridge((name) => (name === 'secure_session_load' ? stored : null));
    }

    it('moves a legacy pair into the credential store when it holds nothing', async () => {
      const invoke = host(null);
      putLegacyPair();
      await expect(store.load()).resolves.toEqual({ accessToken: 'legacy-a', refreshToken: 'legacy-r' });
      expect(invoke.mock.calls.map(([name, args]) => [name, args])).toEqual([
        ['secure_session_load', {}],
        ['secure_session_save', { session: { accessToken: 'legacy-a', refreshToken: 'legacy-r' } }],
        ['secure_session_cleanup_legacy', {}],
      ]);
      expect(legacyKeysLeft()).toBe(0);
    });

    it('prefers the stored session and drops the legacy pair unread', async () => {
      const invoke = host(STORED);
      putLegacyPair();
      await expect(store.load()).resolves.toEqual(STORED);
      expect(invoke.mock.calls.map(([name]) => name)).toEqual(['secure_session_load', 'secure_session_cleanup_legacy']);
      expect(legacyKeysLeft()).toBe(0);
    });

    it('passes the host refusal on', async () => {
      installHostBridge(() => {
        throw 'stored secure session is incomplete';
      });
      await expect(store.load()).rejects.toBe('stored secure session is incomplete');
    });

    describe('with the read the page started before the app loaded', () => {
      const EARLY = { accessToken: 'early-a', refreshToken: 'early-r' };

      function storeWithEarlyRead(read: Promise<unknown>): SecureSessionService {
        window.velbrookStartupSessionRead = read;
        TestBed.resetTestingModule();
        return TestBed.inject(SecureSessionService);
      }
      afterEach(() => delete window.velbrookStartupSessionRead);

      it('answers the first load from it, and later loads from the host', async () => {
        const invoke = host(STORED);
        const early = storeWithEarlyRead(Promise.resolve(EARLY));
        await expect(early.load()).resolves.toEqual(EARLY);
        expect(invoke.mock.calls.map(([name]) => name)).toEqual(['secure_session_cleanup_legacy']);
        await expect(early.load()).resolves.toEqual(STORED);
        expect(window.velbrookStartupSessionRead).toBeUndefined();
      });

      it.each([
        ['a save', (s: SecureSessionService) => s.save(STORED)],
        ['a clear', (s: SecureSessionService) => s.clear()],
      ])('leaves it unused after %s', async (_name, change) => {
        const invoke = host(STORED);
        const early = storeWithEarlyRead(Promise.resolve(EARLY));
        await change(early);
        await expect(early.load()).resolves.toEqual(STORED);
        expect(invoke.mock.calls.filter(([name]) => name === 'secure_session_load')).toHaveLength(1);
      });

      it('passes its refusal on as the load of the host would', async () => {
        host(STORED);
        const early = storeWithEarlyRead(Promise.reject('stored secure session is incomplete'));
        await expect(early.load()).rejects.toBe('stored secure session is incomplete');
      });
    });

    it('saves and clears through the host, never in session storage', async () => {
      const invoke = host(null);
      await store.save(STORED);
      await store.clear();
      expect(invoke.mock.calls.map(([name]) => name)).toEqual(['secure_session_save', 'secure_session_cleanup_legacy', 'secure_session_clear']);
      expect(sessionStorage.getItem(BROWSER_SESSION_KEY)).toBeNull();
    });
  });

  describe('in a plain browser', () => {
    it('drops a legacy pair and returns only what session storage holds', async () => {
      putLegacyPair();
      await expect(store.load()).resolves.toBeNull();
      expect(legacyKeysLeft()).toBe(0);
      await store.save(STORED);
      await expect(store.load()).resolves.toEqual(STORED);
    });

    it.each([
      ['an incomplete record stays in place', JSON.stringify({ accessToken: 'a' }), true],
      ['text that is not JSON is removed', '{oops', false],
    ])('%s', async (_name, text, kept) => {
      sessionStorage.setItem(BROWSER_SESSION_KEY, text);
      await expect(store.load()).resolves.toBeNull();
      expect(sessionStorage.getItem(BROWSER_SESSION_KEY) !== null).toBe(kept);
    });

    it('clears without calling the host', async () => {
      await store.save(STORED);
      await expect(store.clear()).resolves.toBeUndefined();
      expect(sessionStorage.getItem(BROWSER_SESSION_KEY)).toBeNull();
    });
  });
});
