import { Injectable, effect, inject, untracked } from '@angular/core';
import { DaemonStatus } from '../../core/daemon/daemon-protocol';
import { DaemonService } from '../../core/daemon/daemon.service';
import { storedDeviceId } from '../../core/device/device-id';
import { Logger } from '../../core/logging/logger';
import { AuthService } from '../../core/session/auth.service';
import { PROTECTION_PAGE_OPENER, protectionPageUrl, tradovateEnforcing } from './protection-page';

export const EPISODES_PATH = '/rule-lab/reports/access-attempts/episodes';

/** One blocked broker-access attempt as the service counts it. */
export interface BlockedAttempt {
  sequence: number;
  at: number;
}

export function attemptOf(status: DaemonStatus | null): BlockedAttempt | null {
  if (!status) return null;
  const sequence = status.blocked_attempt_sequence ?? 0;
  const at = status.blocked_attempt_at ?? null;
  if (!(sequence > 0) || at === null) return null;
  return { sequence, at };
}

/** Later in time is new; at the same time a higher count is (a restarted service counts from 1). */
export function isNewAttempt(attempt: BlockedAttempt, handled: BlockedAttempt | null): boolean {
  if (handled === null) return true;
  return attempt.at > handled.at || (attempt.at === handled.at && attempt.sequence > handled.sequence);
}

/**
 * Watches the service's status for new blocked access attempts: reports each one to the
 * cloud as an episode and, while Tradovate is enforced, opens the protection page.
 */
@Injectable({ providedIn: 'root' })
export class BlockedAttemptReporter {
  private readonly auth = inject(AuthService);
  private readonly openPage = inject(PROTECTION_PAGE_OPENER);
  private handled: BlockedAttempt | null = null;

  constructor() {
    const daemon = inject(DaemonService);
    daemon.startFeedPolling();
    effect(() => {
      const status = daemon.status();
      untracked(() => this.consider(status));
    });
  }

  consider(status: DaemonStatus | null): void {
    const attempt = attemptOf(status);
    if (!status || !attempt || !isNewAttempt(attempt, this.handled)) return;
    this.handled = attempt;
    if (!status.enforcing) return;
    const episode = { deviceId: storedDeviceId(), sequence: attempt.sequence, attemptedAt: new Date(attempt.at * 1000).toISOString() };
    this.auth
      .authPostStrict(EPISODES_PATH, episode)
      .catch((failure) => Logger.warn('Could not sync blocked access episode:', failure));
    if (tradovateEnforcing(status)) {
      this.openPage(protectionPageUrl(status)).catch((failure) => Logger.warn('Could not open protection page:', failure));
    }
  }
}
