import { FormErrorComponent } from '../shared/form-error.component';
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { ActivatedRoute, Router, RouterLink } from '@angular/router';
import { AuthService } from '../../core/session/auth.service';
import { AuthLayoutComponent } from '../shared/auth-layout.component';
import {
  MIN_PASSWORD_LENGTH,
  emailError,
  hasTenDigits,
  isValidEmail,
  nameError,
  newPasswordError,
  phoneFieldError,
  safeReferral,
  termsError,
} from '../shared/auth-forms';
import { PRIMARY_BUTTON, failureOr, fieldClass } from '../shared/field-styles';
import { PasswordFieldComponent } from '../shared/password-field.component';
import { PhoneCheck, UNCHECKED_PHONE_TEXT } from './phone-check';

/** Sign-up: the checked form, the phone number check and the referral code of the link that brought the user. */
@Component({
  selector: 'app-register',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [PhoneCheck],
  imports: [FormErrorComponent, RouterLink, AuthLayoutComponent, PasswordFieldComponent],
  template: `
    <app-auth-layout title="Create your account" subtitle="Start trading with discipline in minutes" panelTitle="Start Your Trading Journey"
                     panelText="Join thousands of traders who protect their investments with intelligent monitoring and alerts.">
      <form class="flex flex-col gap-4" novalidate (submit)="register()">
        <label class="flex flex-col gap-1 text-sm font-medium">Full Name
          <input type="text" autocomplete="name" data-testid="register-name" [value]="name()" [class]="fieldClass(!!nameError())"
                 (input)="name.set($any($event.target).value)" (blur)="nameTouched.set(true)" />
          @if (nameError(); as message) {
            <span class="text-xs font-normal text-red-600 dark:text-red-500" data-testid="field-error">{{ message }}</span>
          }
        </label>
        <label class="flex flex-col gap-1 text-sm font-medium">Email
          <input type="email" autocomplete="email" data-testid="register-email" [value]="email()" [class]="fieldClass(!!emailError())"
                 (input)="email.set($any($event.target).value)" (blur)="emailTouched.set(true)" />
          @if (emailError(); as message) {
            <span class="text-xs font-normal text-red-600 dark:text-red-500" data-testid="field-error">{{ message }}</span>
          }
        </label>
        <label class="flex flex-col gap-1 text-sm font-medium">Phone Number
          <span class="relative">
            <input type="tel" autocomplete="tel" maxlength="14" data-testid="register-phone" [value]="phone.phone()"
                   [class]="phoneClass()" (input)="onPhoneInput($event)" (blur)="phone.validate()" />
            <span class="absolute inset-y-0 right-3 flex items-center text-sm" data-testid="phone-indicator">
              @if (phone.validating()) {
                <span class="h-4 w-4 animate-spin rounded-full border-2 border-orange-500 border-t-transparent"></span>
              } @else if (phone.validated() && phone.valid() && !phone.unchecked()) {
                <span class="text-green-700 dark:text-green-500">✓</span>
              } @else if (phone.validated() && !phone.valid()) {
                <span class="text-red-600 dark:text-red-500">✕</span>
              }
            </span>
          </span>
          @if (phoneError(); as message) {
            <span class="text-xs font-normal text-red-600 dark:text-red-500" data-testid="field-error">{{ message }}</span>
          } @else if (phone.validated() && phone.valid() && phone.carrier()) {
            <span class="text-xs font-normal text-green-700 dark:text-green-500" data-testid="phone-carrier">Valid phone ({{ phone.carrier() }})</span>
          } @else if (phone.unchecked()) {
            <span class="text-xs font-normal text-zinc-500 dark:text-zinc-400" data-testid="phone-unchecked">{{ uncheckedPhoneText }}</span>
          }
        </label>
        <div class="flex flex-col gap-1 text-sm font-medium">
          <span>Password</span>
          <app-password-field testId="register-password" autocomplete="new-password" placeholder="Minimum 8 characters"
                              [(value)]="password" [invalid]="!!passwordError()" (blurred)="passwordTouched.set(true)" />
          @if (passwordError(); as message) {
            <span class="text-xs font-normal text-red-600 dark:text-red-500" data-testid="field-error">{{ message }}</span>
          } @else {
            <span class="text-xs font-normal text-zinc-500 dark:text-zinc-400">Must contain at least 8 characters</span>
          }
        </div>
        <div class="flex flex-col gap-1 text-sm">
          <label class="flex items-center gap-2">
            <input type="checkbox" data-testid="register-terms" [checked]="acceptedTerms()"
                   (change)="acceptedTerms.set($any($event.target).checked); termsTouched.set(true)" (blur)="termsTouched.set(true)" />
            <span>I agree to the <a routerLink="/terms" class="text-orange-700 underline dark:text-orange-500">Terms of Service</a> and
              <a routerLink="/privacy" class="text-orange-700 underline dark:text-orange-500">Privacy Policy</a></span>
          </label>
          @if (termsError(); as message) {
            <span class="text-xs text-red-600 dark:text-red-500" data-testid="field-error">{{ message }}</span>
          }
        </div>
        @if (error(); as message) {
          <app-form-error testId="register-error" [message]="message" />
        }
        <button type="submit" data-testid="register-submit" [disabled]="isLoading()" [class]="primaryButton">
          @if (isLoading()) {
            <span class="h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent"></span>Creating account...
          } @else {
            Create Account
          }
        </button>
        <p class="text-center text-sm text-zinc-500 dark:text-zinc-400">Already have an account? <a routerLink="/login" class="font-medium text-orange-700 underline dark:text-orange-500">Sign in</a></p>
      </form>
    </app-auth-layout>
  `,
})
export class RegisterComponent {
  private readonly auth = inject(AuthService);
  private readonly router = inject(Router);
  protected readonly phone = inject(PhoneCheck);

  /** Read once: a later change of the address does not change it. */
  private readonly referralCode = safeReferral(inject(ActivatedRoute).snapshot.queryParamMap.get('ref'));

  protected readonly name = signal('');
  protected readonly email = signal('');
  protected readonly password = signal('');
  protected readonly acceptedTerms = signal(false);
  protected readonly isLoading = signal(false);
  protected readonly submitted = signal(false);
  protected readonly nameTouched = signal(false);
  protected readonly emailTouched = signal(false);
  protected readonly passwordTouched = signal(false);
  protected readonly termsTouched = signal(false);
  protected readonly error = signal<string | null>(null);

  private readonly shows = (touched: () => boolean) => touched() || this.submitted();
  protected readonly nameError = computed(() => nameError(this.name(), this.shows(this.nameTouched)));
  protected readonly emailError = computed(() => emailError(this.email(), this.shows(this.emailTouched)));
  protected readonly phoneError = computed(() =>
    phoneFieldError(this.phone.phone(), this.phone.error(), this.shows(this.phone.touched)),
  );
  protected readonly passwordError = computed(() => newPasswordError(this.password(), this.shows(this.passwordTouched)));
  protected readonly termsError = computed(() => termsError(this.acceptedTerms(), this.shows(this.termsTouched)));
  protected readonly phoneClass = computed(() => {
    if (this.phone.validated() && this.phone.valid()) return `${fieldClass(false)} pr-10${this.phone.unchecked() ? '' : ' border-green-500'}`;
    return `${fieldClass(!!this.phoneError() || (this.phone.validated() && !this.phone.valid()))} pr-10`;
  });
  protected readonly canSubmit = computed(
    () =>
      this.name().trim() !== '' &&
      isValidEmail(this.email()) &&
      hasTenDigits(this.phone.phone()) &&
      this.phone.validated() &&
      this.phone.valid() &&
      this.password().length >= MIN_PASSWORD_LENGTH &&
      this.acceptedTerms() &&
      !this.phone.validating(),
  );
  protected readonly fieldClass = fieldClass;
  protected readonly uncheckedPhoneText = UNCHECKED_PHONE_TEXT;
  protected readonly primaryButton = PRIMARY_BUTTON;

  protected onPhoneInput(event: Event): void {
    const field = event.target as HTMLInputElement;
    this.phone.change(field.value);
    field.value = this.phone.phone();
  }

  protected async register(): Promise<void> {
    this.submitted.set(true);
    for (const touched of [this.nameTouched, this.emailTouched, this.phone.touched, this.passwordTouched, this.termsTouched]) {
      touched.set(true);
    }
    if (!hasTenDigits(this.phone.phone())) await this.phone.validate();
    this.isLoading.set(true);
    this.error.set(null);
    // A phone check still running is waited for, not taken as a reason to send nothing.
    await this.phone.settled();
    if (!this.canSubmit()) {
      this.isLoading.set(false);
      return;
    }
    const email = this.email().trim();
    try {
      await this.auth.signUp(email, this.password(), {
        name: this.name().trim(),
        phone: this.phone.phone(),
        ...(this.referralCode ? { referral_code: this.referralCode } : {}),
      });
      await this.router.navigateByUrl('/auth/verify-email', { state: { email } });
    } catch (failure) {
      this.error.set(failureOr(failure, 'Failed to create account'));
    } finally {
      this.isLoading.set(false);
    }
  }
}
