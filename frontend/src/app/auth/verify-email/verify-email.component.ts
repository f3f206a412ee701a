import { ChangeDetectionStrategy, Component, DestroyRef, OnInit, inject, signal } from '@angular/core';
import { ActivatedRoute, Router, RouterLink } from '@angular/router';
import { AuthService } from '../../core/session/auth.service';
import { AuthFooterComponent } from '../shared/auth-footer.component';
import { PRIMARY_BUTTON, failureOr } from '../shared/field-styles';

const RESEND_COOLDOWN_S = 60;
const NOTICE_MS = 5000;
const MIN_CODE_LENGTH = 4;

/** The new account's e-mail address is verified by the mailed code; the code can be sent again once a minute. */
@Component({
  selector: 'app-verify-email',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterLink, AuthFooterComponent],
  template: `
    <main class="flex min-h-screen flex-col items-center justify-center gap-8 p-6">
      <div class="w-full max-w-sm space-y-5 rounded-xl border border-zinc-200 bg-white p-6 text-center dark:border-zinc-800 dark:bg-zinc-900">
        <div class="flex items-center justify-center gap-2">
          <img src="assets/icon.svg" alt="" class="h-10 w-10" /><span class="text-xl font-semibold">Velbrook</span>
        </div>
        <h1 class="text-2xl font-semibold">Check your email</h1>
        <p class="text-sm text-zinc-600 dark:text-zinc-300">If this address is new, a verification code is on its way to<br />
          <strong data-testid="verify-address">{{ email() }}</strong></p>
        <form class="flex flex-col gap-3" (submit)="submitCode()">
          <input type="text" inputmode="numeric" autocomplete="one-time-code" maxlength="8" placeholder="Enter code"
                 data-testid="verify-code" [value]="code()" (input)="code.set($any($event.target).value)"
                 class="w-full rounded-lg border border-zinc-300 px-3 py-2 text-center tracking-widest dark:border-zinc-700 dark:bg-zinc-900" />
          @if (verifyError(); as message) {
            <p class="text-sm text-red-600 dark:text-red-500" data-testid="verify-error">{{ message }}</p>
          }
          <button type="submit" data-testid="verify-submit" [disabled]="isVerifying() || code().length < minCode" [class]="primaryButton">
            @if (isVerifying()) {
              <span class="h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent"></span>Verifying...
            } @else {
              Verify
            }
          </button>
        </form>
        <div class="text-sm" data-testid="resend-line">
          @if (resendSuccess()) {
            <p class="text-green-700 dark:text-green-500">If this address can receive a code, it will arrive shortly.</p>
          } @else if (resendError(); as message) {
            <p class="text-red-600 dark:text-red-500">{{ message }}</p>
          } @else {
            <span class="text-zinc-500 dark:text-zinc-400">Didn't receive the email?</span>
            <button type="button" data-testid="resend" class="ml-1 font-medium text-orange-700 dark:text-orange-500 disabled:text-zinc-400"
                    [disabled]="isResending() || cooldown() > 0" (click)="resendEmail()">
              {{ isResending() ? 'Sending...' : cooldown() > 0 ? 'Resend in ' + cooldown() + 's' : 'Resend' }}
            </button>
          }
        </div>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Already registered? <a routerLink="/login" class="text-orange-700 dark:text-orange-500">Sign in</a> or
          <a routerLink="/forgot-password" class="text-orange-700 dark:text-orange-500">reset your password</a></p>
        <p class="text-xs text-zinc-500 dark:text-zinc-400">Make sure to check your spam folder if you don't see the email in your inbox.</p>
        <a routerLink="/login" class="block text-sm font-medium text-orange-700 dark:text-orange-500">Back to sign in</a>
      </div>
      <app-auth-footer [disclaimer]="false" />
    </main>
  `,
})
export class VerifyEmailComponent implements OnInit {
  private readonly auth = inject(AuthService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);
  private readonly navigationEmail = (this.router.currentNavigation()?.extras.state?.['email'] ?? history.state?.email) as
    | string
    | undefined;

  protected readonly email = signal('');
  protected readonly code = signal('');
  protected readonly isVerifying = signal(false);
  protected readonly isResending = signal(false);
  protected readonly resendSuccess = signal(false);
  protected readonly verifyError = signal<string | null>(null);
  protected readonly resendError = signal<string | null>(null);
  protected readonly cooldown = signal(0);
  protected readonly minCode = MIN_CODE_LENGTH;
  protected readonly primaryButton = PRIMARY_BUTTON;
  private countdown: ReturnType<typeof setInterval> | null = null;

  constructor() {
    inject(DestroyRef).onDestroy(() => this.stopCountdown());
  }

  ngOnInit(): void {
    const address = this.route.snapshot.queryParamMap.get('email') || this.navigationEmail;
    if (!address) {
      void this.router.navigateByUrl('/auth/register');
      return;
    }
    this.email.set(address);
  }

  protected async submitCode(): Promise<void> {
    const code = this.code().trim();
    if (this.isVerifying() || code.length < MIN_CODE_LENGTH || !this.email()) return;
    this.isVerifying.set(true);
    this.verifyError.set(null);
    try {
      await this.auth.verifyEmail(this.email(), code);
      await this.router.navigateByUrl('/app/setup');
    } catch (failure) {
      this.verifyError.set(failureOr(failure, 'Invalid or expired code'));
    } finally {
      this.isVerifying.set(false);
    }
  }

  protected async resendEmail(): Promise<void> {
    if (this.isResending() || this.cooldown() > 0 || !this.email()) return;
    this.isResending.set(true);
    this.resendSuccess.set(false);
    this.resendError.set(null);
    try {
      await this.auth.resendVerificationEmail(this.email());
      this.resendSuccess.set(true);
      setTimeout(() => this.resendSuccess.set(false), NOTICE_MS);
      this.startCooldown();
    } catch (failure) {
      this.resendError.set(failureOr(failure, 'Failed to resend email'));
      setTimeout(() => this.resendError.set(null), NOTICE_MS);
    } finally {
      this.isResending.set(false);
    }
  }

  private startCooldown(): void {
    this.stopCountdown();
    this.cooldown.set(RESEND_COOLDOWN_S);
    this.countdown = setInterval(() => {
      if (this.cooldown() <= 1) {
        this.cooldown.set(0);
        this.stopCountdown();
      } else {
        this.cooldown.update((seconds) => seconds - 1);
      }
    }, 1000);
  }

  private stopCountdown(): void {
    if (this.countdown !== null) clearInterval(this.countdown);
    this.countdown = null;
  }
}
