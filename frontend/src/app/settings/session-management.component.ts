import { ChangeDetectionStrategy, Component, inject, signal } from '@angular/core';
import { AuthService } from '../core/session/auth.service';
import { ConfirmDialogService } from '../shared/confirm-dialog.service';

/** Ends the session on this device, or every session of the account. */
@Component({
  selector: 'app-session-management',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
      <h2 class="font-semibold">Sessions</h2>
      <p class="mt-1 text-sm text-zinc-500 dark:text-zinc-400">Log out this device to end only this session. Sign out everywhere revokes every Velbrook session, but does not delete your journal, rules, broker connections, or active protection.</p>
      <div class="mt-3 flex flex-wrap gap-2">
        <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700" data-testid="sign-out-here"
                (click)="signOutCurrent()">Log out this device</button>
        <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm disabled:opacity-50 dark:border-zinc-700"
                data-testid="sign-out-everywhere" [disabled]="revoking()" (click)="signOutEverywhere()">{{ revoking() ? 'Signing out...' : 'Sign out everywhere' }}</button>
      </div>
      @if (error(); as message) {
        <p class="mt-2 text-sm text-red-600 dark:text-red-500" data-testid="sessions-error">{{ message }}</p>
      }
    </section>
  `,
})
export class SessionManagementComponent {
  private readonly auth = inject(AuthService);
  private readonly confirm = inject(ConfirmDialogService);
  readonly revoking = signal(false);
  readonly error = signal<string | null>(null);

  signOutCurrent(): Promise<void> {
    return this.auth.signOutAndReset();
  }

  async signOutEverywhere(): Promise<void> {
    if (this.revoking()) return;
    const confirmed = await this.confirm.ask({
      title: 'Sign out everywhere?',
      message:
        'Every Velbrook session will be revoked. Other devices will sign out when they next contact Velbrook. Broker connections, rules, journal data, and active trading protection stay in place.',
      confirmText: 'Sign out everywhere',
      cancelText: 'Cancel',
      danger: false,
    });
    if (!confirmed) return;
    this.revoking.set(true);
    this.error.set(null);
    const answer = await this.auth.authPost('/auth/logout-all', {});
    if (answer === null || answer === undefined) {
      this.revoking.set(false);
      this.error.set('Could not sign out your other devices. Please try again.');
      return;
    }
    await this.auth.signOutAndReset();
  }
}
