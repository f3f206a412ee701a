import { HttpClient } from '@angular/common/http';
import { Injectable, inject, signal } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { environment } from '../../core/environments/environment';
import { Logger } from '../../core/logging/logger';
import { TEN_DIGITS_TEXT, formatPhone, hasTenDigits, phoneDigits } from '../shared/auth-forms';

export const INVALID_PHONE_TEXT = 'Enter a valid 10-digit US phone number.';
export const UNCHECKED_PHONE_TEXT = "We couldn't check this number right now. You can still sign up with it.";

interface PhoneValidation {
  phone_valid?: unknown;
  carrier?: string | null;
  phone_type?: string | null;
}

/**
 * The sign-up form's phone number: formatted as it is typed and checked against the cloud's
 * phone validation endpoint without the user's token. A check that cannot be made accepts the
 * number, so an outage never blocks sign-up, but marks it unchecked: it is not shown as verified.
 */
@Injectable()
export class PhoneCheck {
  private readonly http = inject(HttpClient);

  readonly phone = signal('');
  readonly touched = signal(false);
  readonly validating = signal(false);
  readonly validated = signal(false);
  readonly valid = signal(false);
  /** The number was accepted because the check could not run. */
  readonly unchecked = signal(false);
  readonly error = signal<string | null>(null);
  readonly carrier = signal<string | null>(null);
  /** The digits of the last check that completed, answered or failed. */
  private lastValidated = '';
  private inFlight = 0;
  private readonly running = new Set<Promise<void>>();

  change(input: string): void {
    const formatted = formatPhone(input);
    this.phone.set(formatted);
    const digits = phoneDigits(formatted);
    if (digits === this.lastValidated) return;
    this.validated.set(false);
    this.valid.set(false);
    this.unchecked.set(false);
    this.error.set(null);
    this.carrier.set(null);
    if (hasTenDigits(formatted)) void this.validate();
  }

  async validate(): Promise<void> {
    this.touched.set(true);
    const text = this.phone();
    if (!hasTenDigits(text)) {
      this.validated.set(true);
      this.valid.set(false);
      this.error.set(TEN_DIGITS_TEXT);
      return;
    }
    const digits = phoneDigits(text);
    if (digits === this.lastValidated) return;
    const check = this.check(digits).finally(() => this.running.delete(check));
    this.running.add(check);
    return check;
  }

  /** Resolves once the checks running now have ended, each within the cloud deadline. */
  async settled(): Promise<void> {
    await Promise.all([...this.running]);
  }

  private async check(digits: string): Promise<void> {
    this.inFlight++;
    this.validating.set(true);
    this.error.set(null);
    try {
      const url = `${environment.tarnwellApi}/phone/validate?phone=${encodeURIComponent(`+1${digits}`)}`;
      const answer = await firstValueFrom(this.http.get<PhoneValidation>(url));
      this.lastValidated = digits;
      this.validated.set(true);
      this.unchecked.set(false);
      this.valid.set(!!answer?.phone_valid);
      if (answer?.phone_valid) this.carrier.set(answer.carrier || answer.phone_type || 'Verified');
      else this.error.set(INVALID_PHONE_TEXT);
    } catch (failure) {
      Logger.warn('phone validation unavailable, number accepted:', failure);
      this.lastValidated = digits;
      this.validated.set(true);
      this.valid.set(true);
      this.unchecked.set(true);
      this.carrier.set(null);
    } finally {
      this.validating.set(--this.inFlight > 0);
    }
  }
}
