import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { DaemonService } from '../core/daemon/daemon.service';
import { invokeHost, isNativeMobileHost } from '../core/host/host-bridge';
import { Logger } from '../core/logging/logger';
import { AuthService } from '../core/session/auth.service';
import { browserDownload } from '../shared/browser-download';
import { ConfirmDialogService } from '../shared/confirm-dialog.service';
import { accountExportFilename, protectionChecks } from './settings-helpers';

export const DELETE_RETENTION_TEXT =
  'Your product data, personally identifiable information (PII), broker credentials, and journal are deleted immediately on final closure, and stored broker authorizations are revoked. We retain only allowlisted pseudonymized billing, admin, security, enforcement, and unlock-grant audit records for 7 years. We retain a keyed anti-bypass identity and broker digest until the later of any active lock expiry or 30 days after closure. Closure is final, with no reopening grace period. A documented legal hold may extend pseudonymized audit records only; it cannot extend retention of product data, PII, broker credentials, the journal, or the anti-bypass digest beyond the stated period. No other records are retained.';

const card = 'rounded-xl border border-zinc-200 p-4 dark:border-zinc-800';
const field = 'mt-1 block w-full max-w-sm rounded-lg border border-zinc-300 px-3 py-2 text-sm dark:border-zinc-700 dark:bg-zinc-900';

/** Profile name, theme, the mobile host's protections, the account's data export and its deletion. */
@Component({
  selector: 'app-settings-general',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="space-y-4">
      <section class="${card}">
        <h2 class="font-semibold">Profile</h2>
        <label class="mt-3 block text-sm">Full name
          <input class="${field}" data-testid="settings-name" placeholder="Your name" maxlength="120" [value]="name()"
                 (input)="name.set($any($event.target).value)" (blur)="saveName()" (keydown.enter)="saveName()" />
        </label>
        @if (nameMsg(); as message) {
          <p class="mt-1 text-xs" data-testid="settings-name-msg" [class]="nameOk() ? 'text-green-700' : 'text-zinc-500 dark:text-zinc-400'">{{ message }}</p>
        }
        <p class="mt-3 text-sm">Email</p>
        <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="settings-email">{{ email }}</p>
      </section>

      <section class="${card}">
        <h2 class="font-semibold">Appearance</h2>
        <div class="mt-3 flex gap-2">
          <button type="button" data-testid="theme-light" [attr.aria-pressed]="!dark()" (click)="setTheme(false)"
                  class="rounded-lg border px-4 py-2 text-sm" [class]="dark() ? 'border-zinc-300 dark:border-zinc-700' : 'border-orange-500 bg-orange-50 text-orange-700'">Light</button>
          <button type="button" data-testid="theme-dark" [attr.aria-pressed]="dark()" (click)="setTheme(true)"
                  class="rounded-lg border px-4 py-2 text-sm" [class]="dark() ? 'border-orange-500 bg-orange-950 text-orange-200' : 'border-zinc-300'">Dark</button>
        </div>
      </section>

      @if (checks().length > 0) {
        <section class="${card}" data-testid="settings-protection">
          <h2 class="font-semibold">Protection</h2>
          @for (check of checks(); track check.layer) {
            <div class="mt-2 flex items-center justify-between text-sm">
              <span>{{ check.label }}</span>
              @if (check.on) {
                <span class="text-green-700">On</span>
              } @else {
                <button type="button" class="rounded-lg border border-zinc-300 px-3 py-1" (click)="enableProtection(check.layer)">Enable</button>
              }
            </div>
          }
          <p class="mt-3 text-xs text-zinc-500 dark:text-zinc-400">The app shield uses Android's Accessibility Service to detect when a protected broker app opens and enforce your trading lock. It's never used for advertising, analytics, or selling data.</p>
        </section>
      }

      <section class="${card}">
        <h2 class="font-semibold">Your account data</h2>
        <p class="mt-1 text-sm text-zinc-500 dark:text-zinc-400">Export your data before closing your account. Remove a broker from Brokers to revoke only that connection while keeping its journal history. Log out only ends this device's session; Delete account closes your Velbrook identity.</p>
        <label class="mt-3 block text-sm">Current password
          <input type="password" class="${field}" data-testid="export-password" placeholder="Required to export your data"
                 [value]="exportPassword()" (input)="exportPassword.set($any($event.target).value)" />
        </label>
        <button type="button" class="mt-3 rounded-lg border border-zinc-300 px-4 py-2 text-sm disabled:opacity-50 dark:border-zinc-700"
                data-testid="export-data" [disabled]="exporting()" (click)="exportData()">{{ exporting() ? 'Preparing…' : 'Export your data' }}</button>
        @if (exportSuccess(); as message) {
          <p class="mt-2 text-sm text-green-700" data-testid="export-success">{{ message }}</p>
        }
        @if (exportError(); as message) {
          <p class="mt-2 text-sm text-red-600 dark:text-red-500" data-testid="export-error">{{ message }}</p>
        }
      </section>

      <section class="${card} lg:hidden">
        <h2 class="font-semibold">Session</h2>
        <button type="button" class="mt-3 rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700" (click)="signOut()">Log out</button>
      </section>

      <section class="rounded-xl border border-red-200 p-4 dark:border-red-900">
        <h2 class="font-semibold text-red-700 dark:text-red-300">Delete account</h2>
        <p class="mt-1 text-sm text-zinc-500 dark:text-zinc-400">{{ retention }}</p>
        <label class="mt-3 block text-sm">Current password
          <input type="password" class="${field}" data-testid="delete-password" placeholder="Required to delete your account"
                 [value]="deletePassword()" (input)="deletePassword.set($any($event.target).value)" />
        </label>
        <button type="button" class="mt-3 rounded-lg bg-red-600 px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
                data-testid="delete-account" [disabled]="deleting()" (click)="deleteAccount()">{{ deleting() ? 'Deleting…' : 'Delete account' }}</button>
        @if (deleteError(); as message) {
          <p class="mt-2 text-sm text-red-600 dark:text-red-500" data-testid="delete-error">{{ message }}</p>
        }
      </section>
    </div>
  `,
})
export class SettingsGeneralComponent {
  private readonly auth = inject(AuthService);
  private readonly daemon = inject(DaemonService);
  private readonly confirm = inject(ConfirmDialogService);

  protected readonly retention = DELETE_RETENTION_TEXT;
  protected readonly email = this.auth.user()?.email ?? '';
  readonly name = signal(this.auth.user()?.name ?? '');
  private lastSaved = this.name();
  private savingName = false;
  readonly nameMsg = signal<string | null>(null);
  readonly nameOk = signal(false);
  readonly dark = signal(document.documentElement.classList.contains('dark'));

  readonly exportPassword = signal('');
  readonly exporting = signal(false);
  readonly exportSuccess = signal<string | null>(null);
  readonly exportError = signal<string | null>(null);
  readonly deletePassword = signal('');
  readonly deleting = signal(false);
  readonly deleteError = signal<string | null>(null);
  readonly checks = computed(() => protectionChecks(this.daemon.status()));

  constructor() {
    this.daemon.startFeedPolling();
  }

  async saveName(): Promise<void> {
    const name = this.name().trim();
    if (this.savingName || name === '' || name === this.lastSaved) return;
    this.savingName = true;
    this.nameMsg.set('Saving…');
    this.nameOk.set(false);
    const saved = await this.auth.updateName(name);
    this.savingName = false;
    this.nameOk.set(saved);
    this.nameMsg.set(saved ? 'Saved' : 'Could not save your name. Please try again.');
    if (saved) this.lastSaved = name;
  }

  setTheme(dark: boolean): void {
    document.documentElement.classList.toggle('dark', dark);
    this.dark.set(dark);
    try {
      localStorage.setItem('theme', dark ? 'dark' : 'light');
    } catch {
      // The theme still applies to this page; it is only not remembered.
    }
  }

  enableProtection(layer: string): Promise<void> {
    return this.daemon.promptProtection(layer);
  }

  async exportData(): Promise<void> {
    if (this.exporting()) return;
    if (this.exportPassword() === '') {
      this.exportError.set('Enter your current password to export your data.');
      return;
    }
    const password = this.exportPassword();
    this.exportPassword.set('');
    this.exporting.set(true);
    this.exportSuccess.set(null);
    this.exportError.set(null);
    try {
      const answer = await this.auth.authPost('/auth/account-export', { password });
      if (answer === null || answer === undefined) {
        this.exportError.set('Could not prepare your export. Please try again.');
        return;
      }
      const filename = accountExportFilename();
      const content = JSON.stringify(answer, null, 2);
      try {
        if (isNativeMobileHost()) {
          await invokeHost('save_account_export', { filename, content });
          this.exportSuccess.set(`Export saved to Downloads as ${filename}.`);
        } else {
          browserDownload(content, filename, 'application/json');
          this.exportSuccess.set(`Export downloaded as ${filename}.`);
        }
      } catch (failure) {
        Logger.warn('Account export not saved:', failure);
        this.exportError.set('Could not save your export. Please try again.');
      }
    } finally {
      this.exporting.set(false);
    }
  }

  async deleteAccount(): Promise<void> {
    if (this.deleting()) return;
    if (this.deletePassword() === '') {
      this.deleteError.set('Enter your current password to delete your account.');
      return;
    }
    const confirmed = await this.confirm.ask({
      title: 'Delete your account?',
      message: `${DELETE_RETENTION_TEXT} This cannot be undone.`,
      confirmText: 'Delete account',
      cancelText: 'Cancel',
      danger: true,
    });
    if (!confirmed) return;
    this.deleting.set(true);
    this.deleteError.set(null);
    const password = this.deletePassword();
    this.deletePassword.set('');
    if (!(await this.auth.authDelete('/auth/account', { password }))) {
      this.deleting.set(false);
      this.deleteError.set('Could not delete your account. Please try again or contact support.');
      return;
    }
    await this.auth.signOutAndReset();
  }

  signOut(): Promise<void> {
    return this.auth.signOutAndReset();
  }
}
