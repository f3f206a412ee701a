import { FormErrorComponent } from '../shared/form-error.component';
import { NgTemplateOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { AuthService } from '../../core/session/auth.service';
import { PRIMARY_BUTTON, failureOr, fieldClass } from '../shared/field-styles';
import { newPasswordFormError } from '../shared/new-password';
import { PasswordFieldComponent } from '../shared/password-field.component';
import { PasswordUpdatedComponent } from '../shared/password-updated.component';
import { RecoveryCardComponent } from '../shared/recovery-card.component';

const SUBTITLES = {
  1: 'Enter your email to receive a verification code',
  2: 'If an account exists, enter the code that arrives by email',
  3: 'Create your new password',
} as const;
const MIN_CODE_LENGTH = 6;
const NOTICE_MS = 5000;

/** A forgotten password replaced in three steps: the address, the mailed code, the new password. */
@Component({
  selector: 'app-forgot-password',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [FormErrorComponent, NgTemplateOutlet, PasswordFieldComponent, PasswordUpdatedComponent, RecoveryCardComponent],
  template: `
    <app-recovery-card>
      @if (success()) {
        <app-password-updated />
      } @else {
        <div class="text-center">
          <h1 class="text-xl font-semibold">Reset your password</h1>
          <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="recovery-subtitle">{{ subtitle() }}</p>
        </div>
        @switch (step()) {
          @case (1) {
            <form class="flex flex-col gap-3" (submit)="sendOtp()">
              <label class="flex flex-col gap-1 text-sm font-medium">Email
                <input type="email" autocomplete="email" data-testid="recovery-email" [value]="email()" [class]="fieldClass(false)"
                       (input)="email.set($any($event.target).value)" />
              </label>
              <ng-container *ngTemplateOutlet="errorBox" />
              <button type="submit" data-testid="recovery-send" [disabled]="isLoading()" [class]="primaryButton">
                {{ isLoading() ? 'Sending code...' : 'Send verification code' }}
              </button>
            </form>
          }
          @case (2) {
            <form class="flex flex-col gap-3" (submit)="verifyOtp()">
              <p class="text-sm text-zinc-600 dark:text-zinc-300">If an account exists for <strong>{{ email() }}</strong>, a code will arrive shortly.</p>
              <label class="flex flex-col gap-1 text-sm font-medium">Enter verification code
                <input type="text" inputmode="numeric" autocomplete="one-time-code" maxlength="8" placeholder="000000"
                       data-testid="recovery-code" [value]="otpCode()" [class]="fieldClass(false)"
                       (input)="otpCode.set($any($event.target).value)" />
              </label>
              <ng-container *ngTemplateOutlet="errorBox" />
              <button type="submit" data-testid="recovery-verify" [disabled]="isLoading() || otpCode().length < minCode" [class]="primaryButton">
                {{ isLoading() ? 'Verifying...' : 'Verify code' }}
              </button>
              @if (resendSuccess()) {
                <p class="text-center text-sm text-green-700 dark:text-green-500" data-testid="recovery-resent">Request accepted. Check your email shortly.</p>
              } @else {
                <button type="button" data-testid="recovery-resend" class="text-sm text-orange-700 dark:text-orange-500 disabled:text-zinc-400"
                        [disabled]="isResending()" (click)="resendOtp()">{{ isResending() ? 'Sending...' : "Didn't receive code? Resend" }}</button>
              }
            </form>
          }
          @case (3) {
            <form class="flex flex-col gap-3" (submit)="updatePassword()">
              <label class="flex flex-col gap-1 text-sm font-medium">New Password
                <app-password-field testId="recovery-password" autocomplete="new-password" placeholder="Minimum 8 characters" [(value)]="password" />
              </label>
              <label class="flex flex-col gap-1 text-sm font-medium">Confirm Password
                <app-password-field testId="recovery-confirm" autocomplete="new-password" [(value)]="confirmPassword" />
              </label>
              <ng-container *ngTemplateOutlet="errorBox" />
              <button type="submit" data-testid="recovery-update" [disabled]="isLoading()" [class]="primaryButton">
                {{ isLoading() ? 'Updating...' : 'Update Password' }}
              </button>
            </form>
          }
        }
      }
      <button below-card type="button" data-testid="recovery-back" class="text-sm font-medium text-orange-700 dark:text-orange-500" (click)="backToLogin()">Back to login</button>
    </app-recovery-card>

    <ng-template #errorBox>
      @if (error(); as message) {
        <app-form-error testId="recovery-error" [message]="message" />
      }
    </ng-template>
  `,
})
export class ForgotPasswordComponent {
  private readonly auth = inject(AuthService);
  private readonly router = inject(Router);

  protected readonly email = signal('');
  protected readonly otpCode = signal('');
  protected readonly password = signal('');
  protected readonly confirmPassword = signal('');
  protected readonly step = signal<1 | 2 | 3>(1);
  protected readonly isLoading = signal(false);
  protected readonly isResending = signal(false);
  protected readonly resendSuccess = signal(false);
  protected readonly success = signal(false);
  protected readonly error = signal<string | null>(null);
  protected readonly subtitle = computed(() => SUBTITLES[this.step()]);
  protected readonly minCode = MIN_CODE_LENGTH;
  protected readonly fieldClass = fieldClass;
  protected readonly primaryButton = PRIMARY_BUTTON;

  protected async sendOtp(): Promise<void> {
    if (!this.email()) return;
    await this.run('Failed to send code', async () => {
      await this.auth.sendPasswordResetOtp(this.email());
      this.step.set(2);
    });
  }

  protected async verifyOtp(): Promise<void> {
    if (this.otpCode().length < MIN_CODE_LENGTH) return;
    await this.run('Invalid code', async () => {
      await this.auth.verifyPasswordResetOtp(this.email(), this.otpCode());
      this.step.set(3);
    });
  }

  protected async resendOtp(): Promise<void> {
    if (this.isResending()) return;
    this.isResending.set(true);
    this.resendSuccess.set(false);
    this.error.set(null);
    try {
      await this.auth.sendPasswordResetOtp(this.email());
      this.resendSuccess.set(true);
      setTimeout(() => this.resendSuccess.set(false), NOTICE_MS);
    } catch (failure) {
      this.error.set(failureOr(failure, 'Failed to resend code'));
    } finally {
      this.isResending.set(false);
    }
  }

  protected async updatePassword(): Promise<void> {
    this.error.set(null);
    const refusal = newPasswordFormError(this.password(), this.confirmPassword());
    if (refusal) {
      this.error.set(refusal);
      return;
    }
    await this.run('Failed to update password', async () => {
      await this.auth.updatePassword(this.password());
      this.success.set(true);
    });
  }

  /** Ends any session, also one a reset link stored, before going back to the sign-in page. */
  protected async backToLogin(): Promise<void> {
    await this.auth.signOut().catch(() => undefined);
    await this.router.navigateByUrl('/login');
  }

  private async run(fallback: string, step: () => Promise<void>): Promise<void> {
    this.isLoading.set(true);
    this.error.set(null);
    try {
      await step();
    } catch (failure) {
      this.error.set(failureOr(failure, fallback));
    } finally {
      this.isLoading.set(false);
    }
  }
}
