import { DestroyRef, Injectable, effect, inject } from '@angular/core';
import { DaemonService } from '../daemon/daemon.service';
import { ensureDeviceId } from '../device/device-id';
import { environment } from '../environments/environment';
import { isDesktopHost } from '../host/host-bridge';
import { Logger } from '../logging/logger';
import { AuthService, UserRecord } from '../session/auth.service';

/** Wait before a refused `set_cloud_auth` is offered again (the service may be starting). */
export const CLOUD_AUTH_RETRY_MS = 2000;

export function cloudUserId(user: UserRecord | null): string {
  const id = user?.user_id ?? user?.id;
  return id === undefined || id === null ? '' : String(id);
}

/**
 * Keeps the enforcement service told which cloud account, device and access token it works
 * for. Every new token is sent (a refreshed one too, or the service's cloud calls would fail
 * once the first token expires); a send the service did not take is tried again. Runs are
 * serialised so that the service always ends up with the latest authorisation.
 */
@Injectable()
export class CloudAuthRelay {
  private readonly auth = inject(AuthService);
  private readonly daemon = inject(DaemonService);

  private lastKey = '';
  private queue: Promise<void> = Promise.resolve();
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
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
    });
  }

  /** Queues one run; it reads the session when its turn comes. */
  push(): Promise<void> {
    this.queue = this.queue.then(() => this.runOnce());
    return this.queue;
  }

  private async runOnce(): Promise<void> {
    if (this.stopped) return;
    const token = this.auth.getAccessToken();
    if (!token) {
      if (this.lastKey === '') return;
      this.lastKey = '';
      await this.daemon.clearCloudAuth().catch((failure) => Logger.warn('Could not clear daemon cloud auth:', failure));
      return;
    }
    const userId = cloudUserId(this.auth.user());
    const deviceId = ensureDeviceId();
    const key = `${userId}:${deviceId}:${token}`;
    if (key === this.lastKey) return;
    const taken = await this.daemon.setCloudAuth(environment.authApiUrl, environment.protectionApiUrl, token, userId, deviceId);
    if (taken) {
      this.lastKey = key;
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
      void this.push();
    }, CLOUD_AUTH_RETRY_MS);
  }
}
