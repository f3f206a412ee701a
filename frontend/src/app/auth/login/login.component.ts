import { FormErrorComponent } from '../shared/form-error.component';
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { Router, RouterLink } from '@angular/router';
import { environment } from '../../core/environments/environment';
import { AuthService } from '../../core/session/auth.service';
import { AuthLayoutComponent } from '../shared/auth-layout.component';
import { emailError, signInPasswordError } from '../shared/auth-forms';
import { PRIMARY_BUTTON, failureOr, fieldClass } from '../shared/field-styles';
import { PasswordFieldComponent } from '../shared/password-field.component';

/**
 * Sign-in with e-mail and password; a refusal shows the cloud's own text. The screen is drawn at
 * build time and takes typing from its first frame, in the e-mail field: the fields hold what was
 * typed and the page follows them. No binding writes a field, since that would wipe what was typed
 * before the app took the screen over; the events the app then replays read the fields as they are.
 */
@Component({
  selector: 'app-login',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [FormErrorComponent, RouterLink, AuthLayoutComponent, PasswordFieldComponent],
  template: `
    <app-auth-layout title="Welcome back" subtitle="Log in to your trading account" panelTitle="Smart Trading Protection"
                     panelText="Protect your trades with intelligent rules and real-time monitoring across all your brokerage accounts.">
      <form class="flex flex-col gap-4" novalidate (submit)="onSubmit()">
        <label class="flex flex-col gap-1 text-sm font-medium">Email
          <input type="email" autocomplete="email" autofocus data-testid="login-email" [class]="fieldClass(!!emailError())"
                 (input)="email.set($any($event.target).value)" (blur)="emailTouched.set(true)" />
          @if (emailError(); as message) {
            <span class="text-xs font-normal text-red-600 dark:text-red-500" data-testid="login-email-error">{{ message }}</span>
          }
        </label>
        <!-- The recovery link sits beside the label but comes after the field, so Tab goes from e-mail to password. -->
        <div class="grid grid-cols-[1fr_auto] items-center gap-1 text-sm font-medium">
          <span id="login-password-label">Password</span>
          <app-password-field class="col-span-2" testId="login-password" labelledBy="login-password-label" [(value)]="password" [invalid]="!!passwordError()" (blurred)="passwordTouched.set(true)" />
          @if (passwordError(); as message) {
            <span class="col-span-2 text-xs font-normal text-red-600 dark:text-red-500" data-testid="login-password-error">{{ message }}</span>
          }
          <a routerLink="/forgot-password" class="col-start-2 row-start-1 text-xs font-normal text-orange-700 dark:text-orange-500 hover:underline">Forgot password?</a>
        </div>
        <label class="flex items-center gap-2 text-sm">
          <input type="checkbox" (change)="rememberMe.set($any($event.target).checked)" />
          Keep me logged in
        </label>
        @if (error(); as message) {
          <app-form-error testId="login-error" [message]="message" />
        }
        <button type="submit" data-testid="login-submit" [disabled]="isLoading()" [class]="primaryButton">
          @if (isLoading()) {
            <span class="h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent"></span>Signing in...
          } @else {
            Sign in
          }
        </button>
        <p class="text-center text-sm text-zinc-500 dark:text-zinc-400">Don't have an account? <a routerLink="/register" class="font-medium text-orange-700 underline dark:text-orange-500">Sign up</a></p>
        <p class="text-center text-xs text-zinc-500 dark:text-zinc-400">Forgot which email you used? <a [href]="'mailto:' + supportEmail" class="text-orange-700 underline dark:text-orange-500">Contact support</a></p>
      </form>
    </app-auth-layout>
  `,
})
export class LoginComponent {
  private readonly auth = inject(AuthService);
  private readonly router = inject(Router);

  protected readonly email = signal('');
  protected readonly password = signal('');
  /** Shown and kept; the session is stored the same way either way. */
  protected readonly rememberMe = signal(false);
  protected readonly isLoading = signal(false);
  protected readonly submitted = signal(false);
  protected readonly emailTouched = signal(false);
  protected readonly passwordTouched = signal(false);
  protected readonly error = signal<string | null>(null);

  protected readonly emailError = computed(() => emailError(this.email(), this.emailTouched() || this.submitted()));
  protected readonly passwordError = computed(() => signInPasswordError(this.password(), this.passwordTouched() || this.submitted()));
  protected readonly fieldClass = fieldClass;
  protected readonly primaryButton = PRIMARY_BUTTON;
  protected readonly supportEmail = environment.supportEmail;

  protected async onSubmit(): Promise<void> {
    // A press made before the app took over comes again once it has; one sign-in is under way at most.
    if (this.isLoading()) return;
    this.submitted.set(true);
    if (this.emailError() || this.passwordError()) return;
    this.isLoading.set(true);
    this.error.set(null);
    try {
      await this.auth.signIn(this.email().trim(), this.password());
      await this.router.navigateByUrl('/app');
    } catch (failure) {
      this.error.set(failureOr(failure, 'Invalid email or password'));
    } finally {
      this.isLoading.set(false);
    }
  }
}
