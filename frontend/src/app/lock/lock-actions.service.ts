import { Injectable, computed, inject, signal } from '@angular/core';
import { AuthService } from '../core/session/auth.service';
import { CoachPanelService } from './coach/coach-panel.service';
import { ConfirmDialogService } from '../shared/confirm-dialog.service';
import { LockStateService } from './lock-state.service';
import { minutesUntilNextReset } from './next-reset';

export interface LockActionResult {
  /** False only when the user declined the confirmation. */
  engaged: boolean;
  error: string | null;
}

export const LOCK_NOT_ENGAGED = 'The lock could not be engaged. Check your connection and try again.';
export const LOCAL_AND_CLOUD_FAILED =
  'Local protection and cloud protection could not be engaged. Check this device and your connection, then try again.';
export const CLOUD_ONLY_ENGAGED = 'Cloud protection was engaged, but local protection could not start on this device.';

const GROUP_LOCK_MESSAGE =
  "This locks EVERY account in your lock group until the session resets — across all brokers, not just this one. Where we have trade permission, open positions are closed; at read-only brokers (like Fidelity or Robinhood) you'll need to close positions yourself — access is blocked once you're flat. You won't be able to place new trades, and there is no early self-release. (Accounts set to Independent are not affected.)";
const INDEPENDENT_LOCK_MESSAGE =
  "This account is Independent, so only it will be locked — until the session resets. If we have trade permission we close its open positions; at a read-only broker you'll need to close them yourself, then access is blocked. There is no early self-release.";

export function accountDisplayName(account: { displayName?: string | null; name?: string | null }): string {
  return account.displayName?.trim() || account.name?.trim() || '';
}

/** The one place where the user raises a lock by hand; there is no release here. */
@Injectable({ providedIn: 'root' })
export class LockActions {
  private readonly auth = inject(AuthService);
  private readonly confirm = inject(ConfirmDialogService);
  private readonly lockState = inject(LockStateService);
  private readonly coach = inject(CoachPanelService);

  private readonly pending = new Map<string, Promise<LockActionResult>>();
  readonly pendingCount = signal(0);
  readonly blocking = computed(() => this.pendingCount() > 0);

  /** Locks the whole lock group; the local action engages this machine's enforcement when there is one. */
  blockGroup(reason: string, localAction?: () => Promise<unknown>): Promise<LockActionResult> {
    return this.singleFlight('group', async () => {
      const confirmed = await this.confirm.ask({
        title: 'Lock all trading?',
        message: GROUP_LOCK_MESSAGE,
        confirmText: 'Lock all trading',
        danger: true,
      });
      if (!confirmed) return { engaged: false, error: null };
      const error = localAction ? await this.engageLocally(localAction, reason) : await this.engageInCloud(reason);
      return this.finish(error);
    });
  }

  blockIndependent(rowId: string, label: string): Promise<LockActionResult> {
    return this.singleFlight(`independent:${rowId}`, async () => {
      const confirmed = await this.confirm.ask({
        title: `Lock ${label}?`,
        message: INDEPENDENT_LOCK_MESSAGE,
        confirmText: 'Lock this account',
        danger: true,
      });
      if (!confirmed) return { engaged: false, error: null };
      const answer = await this.auth.authPost(`/connections/${encodeURIComponent(rowId)}/block`, {});
      return this.finish(answer === null ? LOCK_NOT_ENGAGED : null);
    });
  }

  /** The service relays its own lock to the cloud; the page posts it only when the local lock failed. */
  private async engageLocally(localAction: () => Promise<unknown>, reason: string): Promise<string | null> {
    try {
      await localAction();
      return null;
    } catch {
      return (await this.postGroupLock(reason)) ? CLOUD_ONLY_ENGAGED : LOCAL_AND_CLOUD_FAILED;
    }
  }

  private async engageInCloud(reason: string): Promise<string | null> {
    return (await this.postGroupLock(reason)) ? null : LOCK_NOT_ENGAGED;
  }

  private async postGroupLock(reason: string): Promise<boolean> {
    const answer = await this.auth.authPost('/lock', { durationMinutes: minutesUntilNextReset(), reason });
    return answer !== null;
  }

  private async finish(error: string | null): Promise<LockActionResult> {
    await this.lockState.refresh();
    this.coach.show();
    return { engaged: true, error };
  }

  private singleFlight(key: string, action: () => Promise<LockActionResult>): Promise<LockActionResult> {
    const running = this.pending.get(key);
    if (running) return running;
    const started = action().finally(() => {
      if (this.pending.get(key) === started) this.pending.delete(key);
      this.pendingCount.set(this.pending.size);
    });
    this.pending.set(key, started);
    this.pendingCount.set(this.pending.size);
    return started;
  }
}
