import { DestroyRef, Injectable, effect, inject } from '@angular/core';
import { DaemonService } from '../core/daemon/daemon.service';
import { ensureDeviceId } from '../core/device/device-id';
import { environment } from '../core/environments/environment';
import { isDesktopHost } from '../core/host/host-bridge';
import { Logger } from '../core/logging/logger';
import { AuthService, UserRecord } from '../core/session/auth.service';

/** Wait before a `set_cloud_auth` that the service did not take is offered again (it may be starting, or busy). */
export const CLOUD_AUTH_RETRY_MS = 2000;

/**
 * While signed in, the session is handed to the service again this often: any local process may
 * sign the service out, and it must not stay signed out for more than a minute.
 */
export const CLOUD_AUTH_RESEND_MS = 30_000;

export function cloudUserId(user: UserRecord | null): string {
  const id = user?.user_id ?? user?.id;
  return id === undefined || id === null ? '' : String(id);
}

/**
 * Keeps the enforcement service told which cloud account, device and access token it works
 * for. Every new token is sent (a refreshed one too, or the service's cloud calls would fail
 * once the first token expires), and the session the service took is sent again every
 * `CLOUD_AUTH_RESEND_MS` until sign-out. A send that did not reach the service, or that it
 * answered "busy" (it changed nothing), is tried again; one the service refused is not, until the
 * session changes: the same token would be refused again. Runs are serialised so that the service always ends up with the latest authorisation.
 */
@Injectable()
export class CloudAuthRelay {
  private readonly auth = inject(AuthService);
  private readonly daemon = inject(DaemonService);

  /** The session the service took last ('' when none). */
  private lastKey = '';
  /** The session the service refused last: not offered again while it stays the same. */
  private refusedKey = '';
  private queue: Promise<void> = Promise.resolve();
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private resendTimer: ReturnType<typeof setInterval> | null = null;
  private stopped = false;

  constructor() {
    effect(() => {
      this.auth.isAuthenticated();
      this.auth.user();
      this.auth.getAccessToken();
      void this.push();
    });
    inject(DestroyRef).onDestroy(() => {
      this.stopped = true;
      if (this.retryTimer !== null) clearTimeout(this.retryTimer);
      this.stopResending();
    });
  }

  /** Queues one run; it reads the session when its turn comes. `resend` sends a session already taken. */
  push(resend = false): Promise<void> {
    this.queue = this.queue.then(() => this.runOnce(resend));
    return this.queue;
  }

  private async runOnce(resend: boolean): Promise<void> {
    if (this.stopped) return;
    const token = this.auth.getAccessToken();
    if (!token) {
      this.stopResending();
      this.refusedKey = '';
      if (this.lastKey === '') return;
      this.lastKey = '';
      await this.daemon.clearCloudAuth().catch((failure) => Logger.warn('Could not clear daemon cloud auth:', failure));
      return;
    }
    const userId = cloudUserId(this.auth.user());
    const deviceId = ensureDeviceId();
    const key = `${userId}:${deviceId}:${token}`;
    if (key === this.refusedKey || (key === this.lastKey && !resend)) return;
    const handover = await this.daemon.setCloudAuth(environment.authApiUrl, environment.protectionApiUrl, token, userId, deviceId);
    if (handover.outcome === 'taken') {
      this.lastKey = key;
      this.keepResending();
      return;
    }
    if (handover.outcome === 'refused') {
      this.refusedKey = key;
      Logger.warn('The service refused the cloud sign-in; it is sent again when the session changes:', handover.message);
      return;
    }
    Logger.warn('Could not push cloud auth to daemon:', 'the service did not take it; retrying');
    this.scheduleRetry();
  }

  /** Without the desktop host no service can ever answer, so there is nothing to wait for. */
  private scheduleRetry(): void {
    if (this.stopped || this.retryTimer !== null || !isDesktopHost()) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.push(true);
    }, CLOUD_AUTH_RETRY_MS);
  }

  private keepResending(): void {
    if (this.stopped || this.resendTimer !== null) return;
    this.resendTimer = setInterval(() => void this.push(true), CLOUD_AUTH_RESEND_MS);
  }

  private stopResending(): void {
    if (this.resendTimer === null) return;
    clearInterval(this.resendTimer);
    this.resendTimer = null;
  }
}
