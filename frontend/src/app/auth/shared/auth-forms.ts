/** Checks and messages of the sign-in and sign-up forms; a message shows once its field was left or a submit tried. */

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const REFERRAL_PATTERN = /^[A-Za-z0-9_-]{8,64}$/;
export const MIN_PASSWORD_LENGTH = 8;
export const PHONE_DIGITS = 10;
export const TEN_DIGITS_TEXT = 'Enter a 10-digit US phone number.';

export function emailError(email: string, show: boolean): string | null {
  if (!show) return null;
  const trimmed = email.trim();
  if (trimmed === '') return 'Enter your email.';
  return EMAIL_PATTERN.test(trimmed) ? null : 'Enter a valid email address.';
}

export function isValidEmail(email: string): boolean {
  return EMAIL_PATTERN.test(email.trim());
}

export function signInPasswordError(password: string, show: boolean): string | null {
  return show && password === '' ? 'Enter your password.' : null;
}

export function nameError(name: string, show: boolean): string | null {
  return show && name.trim() === '' ? 'Enter your full name.' : null;
}

export function newPasswordError(password: string, show: boolean): string | null {
  if (!show) return null;
  if (password === '') return 'Enter a password.';
  return password.length < MIN_PASSWORD_LENGTH ? 'Use at least 8 characters.' : null;
}

export function termsError(accepted: boolean, show: boolean): string | null {
  return show && !accepted ? 'Accept the Terms of Service and Privacy Policy.' : null;
}

export function hasTenDigits(phone: string): boolean {
  return phone.replace(/\D/g, '').length === PHONE_DIGITS;
}

export function phoneDigits(phone: string): string {
  return phone.replace(/\D/g, '').slice(0, PHONE_DIGITS);
}

/** "(555) 123-4567", built up as the digits arrive; anything but digits vanishes. */
export function formatPhone(input: string): string {
  const digits = phoneDigits(input);
  if (digits === '') return '';
  let text = `(${digits.slice(0, 3)}`;
  if (digits.length >= 3) text += `) ${digits.slice(3, 6)}`;
  if (digits.length >= 6) text += `-${digits.slice(6, 10)}`;
  return text;
}

export function phoneFieldError(phone: string, checkError: string | null, show: boolean): string | null {
  if (!show) return null;
  if (!hasTenDigits(phone)) return TEN_DIGITS_TEXT;
  return checkError;
}

/** The referral code of a link, kept only when it looks like one. */
export function safeReferral(ref: string | null | undefined): string | null {
  return ref && REFERRAL_PATTERN.test(ref) ? ref : null;
}
