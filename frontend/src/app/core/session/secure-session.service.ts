import { Injectable } from '@angular/core';
import { invokeHost, isDesktopHost } from '../host/host-bridge';

export interface SecureSession {
  accessToken: string;
  refreshToken: string;
}

declare global {
  interface Window {
    /** The credential-store read that index.html starts before the app's scripts have loaded. */
    velbrookStartupSessionRead?: Promise<unknown>;
  }
}

/** The page's own early read of the stored session, handed out once. */
function takeStartupSessionRead(): Promise<SecureSession | null> | undefined {
  if (typeof window === 'undefined') return undefined;
  const read = window.velbrookStartupSessionRead as Promise<SecureSession | null> | undefined;
  delete window.velbrookStartupSessionRead;
  return read;
}

export const BROWSER_SESSION_KEY = 'velbrook-browser-session-v1';
export const LEGACY_ACCESS_TOKEN_KEY = 'velbrook-access-token';
export const LEGACY_REFRESH_TOKEN_KEY = 'velbrook-refresh-token';

function isCompleteSession(value: unknown): value is SecureSession {
  const session = value as Partial<SecureSession> | null;
  return (
    typeof session?.accessToken === 'string' &&
    session.accessToken !== '' &&
    typeof session.refreshToken === 'string' &&
    session.refreshToken !== ''
  );
}

/**
 * Keeps the cloud session's two tokens where the host offers a safe place: the desktop
 * credential store through the shell, else the tab's session storage. Host failures are
 * passed on to the caller, which decides what they mean.
 */
@Injectable({ providedIn: 'root' })
export class SecureSessionService {
  /** Answers the first load only: a save or a clear makes what it read out of date. */
  private startupRead = takeStartupSessionRead();

  get isNative(): boolean {
    return isDesktopHost();
  }

  async load(): Promise<SecureSession | null> {
    const legacy = this.legacySession();
    if (!this.isNative) {
      this.purgeLegacySecrets();
      return this.browserSession();
    }
    const stored = await this.readStoredSession();
    if (stored) {
      this.purgeLegacySecrets();
      await this.requestLegacyCleanup();
      return stored;
    }
    if (legacy) {
      await invokeHost('secure_session_save', { session: legacy });
      this.purgeLegacySecrets();
      await this.requestLegacyCleanup();
      return legacy;
    }
    this.purgeLegacySecrets();
    return null;
  }

  async save(session: SecureSession): Promise<void> {
    this.startupRead = undefined;
    if (!this.isNative) {
      this.purgeLegacySecrets();
      sessionStorage.setItem(BROWSER_SESSION_KEY, JSON.stringify(session));
      return;
    }
    await invokeHost('secure_session_save', { session });
    this.purgeLegacySecrets();
    await this.requestLegacyCleanup();
  }

  async clear(): Promise<void> {
    this.startupRead = undefined;
    this.purgeLegacySecrets();
    sessionStorage.removeItem(BROWSER_SESSION_KEY);
    if (this.isNative) await invokeHost('secure_session_clear');
  }

  private readStoredSession(): Promise<SecureSession | null> {
    const early = this.startupRead;
    this.startupRead = undefined;
    return early ?? invokeHost<SecureSession | null>('secure_session_load');
  }

  private legacySession(): SecureSession | null {
    const session = {
      accessToken: localStorage.getItem(LEGACY_ACCESS_TOKEN_KEY),
      refreshToken: localStorage.getItem(LEGACY_REFRESH_TOKEN_KEY),
    };
    return isCompleteSession(session) ? session : null;
  }

  private browserSession(): SecureSession | null {
    const text = sessionStorage.getItem(BROWSER_SESSION_KEY);
    if (text === null) return null;
    try {
      const parsed: unknown = JSON.parse(text);
      return isCompleteSession(parsed) ? parsed : null;
    } catch {
      sessionStorage.removeItem(BROWSER_SESSION_KEY);
      return null;
    }
  }

  private purgeLegacySecrets(): void {
    for (const storage of [localStorage, sessionStorage]) {
      storage.removeItem(LEGACY_ACCESS_TOKEN_KEY);
      storage.removeItem(LEGACY_REFRESH_TOKEN_KEY);
    }
  }

  private async requestLegacyCleanup(): Promise<void> {
    await invokeHost('secure_session_cleanup_legacy');
  }
}
