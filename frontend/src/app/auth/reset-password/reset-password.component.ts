import { FormErrorComponent } from '../shared/form-error.component';
import { ChangeDetectionStrategy, Component, OnInit, inject, signal } from '@angular/core';
import { RouterLink } from '@angular/router';
import { AuthService } from '../../core/session/auth.service';
import { PRIMARY_BUTTON, failureOr } from '../shared/field-styles';
import { newPasswordFormError } from '../shared/new-password';
import { PasswordFieldComponent } from '../shared/password-field.component';
import { PasswordUpdatedComponent } from '../shared/password-updated.component';
import { RecoveryCardComponent } from '../shared/recovery-card.component';

/**
 * Where a password-reset link lands: a link carrying an error shows it, one carrying a session
 * signs the user in. The change itself is the code-based one, which needs a code checked on the
 * recovery page earlier in this same run of the front end.
 */
@Component({
  selector: 'app-reset-password',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [FormErrorComponent, RouterLink, PasswordFieldComponent, PasswordUpdatedComponent, RecoveryCardComponent],
  template: `
    <app-recovery-card>
      @if (error(); as message) {
        <app-form-error testId="reset-link-error" [message]="message" />
        <a routerLink="/forgot-password" class="block text-center text-sm font-medium text-orange-700 dark:text-orange-500">Request a new reset link</a>
      } @else if (success()) {
        <app-password-updated />
      } @else if (isValidating()) {
        <div class="flex flex-col items-center gap-3 py-6">
          <span class="h-8 w-8 animate-spin rounded-full border-4 border-orange-500 border-t-transparent"></span>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Validating reset link...</p>
        </div>
      } @else {
        <div class="text-center">
          <h1 class="text-xl font-semibold">Set new password</h1>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Enter your new password below</p>
        </div>
        <form class="flex flex-col gap-3" (submit)="onSubmit()">
          <label class="flex flex-col gap-1 text-sm font-medium">New Password
            <app-password-field testId="reset-password" autocomplete="new-password" placeholder="Minimum 8 characters" [(value)]="password" />
          </label>
          <label class="flex flex-col gap-1 text-sm font-medium">Confirm Password
            <app-password-field testId="reset-confirm" autocomplete="new-password" placeholder="Re-enter your password" [(value)]="confirmPassword" />
          </label>
          @if (formError(); as message) {
            <app-form-error testId="reset-error" [message]="message" />
          }
          <button type="submit" data-testid="reset-submit" [disabled]="isLoading()" [class]="primaryButton">
            @if (isLoading()) {
              <span class="h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent"></span>Updating...
            } @else {
              Update Password
            }
          </button>
        </form>
      }
      <a below-card routerLink="/login" class="text-sm font-medium text-orange-700 dark:text-orange-500">Back to login</a>
    </app-recovery-card>
  `,
})
export class ResetPasswordComponent implements OnInit {
  private readonly auth = inject(AuthService);

  protected readonly password = signal('');
  protected readonly confirmPassword = signal('');
  protected readonly isValidating = signal(true);
  protected readonly isLoading = signal(false);
  protected readonly success = signal(false);
  protected readonly error = signal<string | null>(null);
  protected readonly formError = signal<string | null>(null);
  protected readonly primaryButton = PRIMARY_BUTTON;

  async ngOnInit(): Promise<void> {
    const fragment = new URLSearchParams(location.hash.replace(/^#/, ''));
    const errorCode = fragment.get('error_code');
    if (errorCode) {
      this.isValidating.set(false);
      this.error.set(
        errorCode === 'otp_expired'
          ? 'This reset link has expired. Please request a new one.'
          : (fragment.get('error_description')?.replace(/\+/g, ' ') ?? 'Invalid reset link'),
      );
      return;
    }
    const accessToken = fragment.get('access_token');
    if (accessToken) {
      try {
        await this.auth.setSession({ access_token: accessToken, refresh_token: fragment.get('refresh_token') ?? '' });
      } catch {
        this.error.set('Invalid or expired reset link. Please request a new one.');
      }
    }
    this.isValidating.set(false);
  }

  protected async onSubmit(): Promise<void> {
    this.formError.set(null);
    const refusal = newPasswordFormError(this.password(), this.confirmPassword());
    if (refusal) {
      this.formError.set(refusal);
      return;
    }
    this.isLoading.set(true);
    try {
      await this.auth.updatePassword(this.password());
      this.success.set(true);
    } catch (failure) {
      this.formError.set(failureOr(failure, 'Failed to update password'));
    } finally {
      this.isLoading.set(false);
    }
  }
}
