import { describe, expect, it } from 'vitest';
import {
  emailError,
  formatPhone,
  nameError,
  newPasswordError,
  phoneFieldError,
  safeReferral,
  signInPasswordError,
  termsError,
} from './auth-forms';
import { newPasswordFormError } from './new-password';

describe('sign-in and sign-up form checks', () => {
  it.each<[string, string]>([
    ['', ''],
    ['5', '(5'],
    ['555', '(555) '],
    ['5551', '(555) 1'],
    ['555123', '(555) 123-'],
    ['5551234567', '(555) 123-4567'],
    ['555123456789', '(555) 123-4567'],
    ['abc5d5e5', '(555) '],
    ['+1 (555) 123-4567', '(155) 512-3456'],
    ['(555) 123-45678', '(555) 123-4567'],
  ])('formats the phone input %j as %j', (input, shown) => {
    expect(formatPhone(input)).toBe(shown);
  });

  it.each<[string, string | null, string | null]>([
    ['', null, 'Enter a 10-digit US phone number.'],
    ['(555) 123-456', null, 'Enter a 10-digit US phone number.'],
    ['(555) 123-4567', null, null],
    ['(555) 123-4567', 'Enter a valid 10-digit US phone number.', 'Enter a valid 10-digit US phone number.'],
  ])('phone %j with check message %j shows %j', (phone, checkError, message) => {
    expect(phoneFieldError(phone, checkError, true)).toBe(message);
    expect(phoneFieldError(phone, checkError, false)).toBeNull();
  });

  it.each<[string, string | null]>([
    ['', 'Enter your email.'],
    ['   ', 'Enter your email.'],
    ['trader', 'Enter a valid email address.'],
    ['trader@example', 'Enter a valid email address.'],
    ['tr ader@example.com', 'Enter a valid email address.'],
    ['  trader@example.com  ', null],
  ])('e-mail %j gives %j', (email, message) => {
    expect(emailError(email, true)).toBe(message);
    expect(emailError(email, false)).toBeNull();
  });

  it('gives every empty-form message only once the field was left or a submit tried', () => {
    const shown = [nameError(' ', true), newPasswordError('', true), termsError(false, true), signInPasswordError('', true)];
    expect(shown).toEqual([
      'Enter your full name.',
      'Enter a password.',
      'Accept the Terms of Service and Privacy Policy.',
      'Enter your password.',
    ]);
    expect([nameError('', false), newPasswordError('', false), termsError(false, false), signInPasswordError('', false)]).toEqual([
      null,
      null,
      null,
      null,
    ]);
    expect(newPasswordError('1234567', true)).toBe('Use at least 8 characters.');
    expect(newPasswordError('12345678', true)).toBeNull();
    // A password of blanks is a password; it is sent as typed.
    expect(signInPasswordError('   ', true)).toBeNull();
  });

  it.each<[string | null, string | null]>([
    ['friend_2024', 'friend_2024'],
    ['A-b_C-d_', 'A-b_C-d_'],
    ['x'.repeat(64), 'x'.repeat(64)],
    ['1234567', null],
    ['x'.repeat(65), null],
    ['friend.2024', null],
    ['friend 2024', null],
    ['', null],
    [null, null],
  ])('keeps the referral %j as %j', (ref, kept) => {
    expect(safeReferral(ref)).toBe(kept);
  });

  it.each<[string, string, string | null]>([
    ['1234567', '1234567', 'Password must be at least 8 characters'],
    ['12345678', '12345679', 'Passwords do not match'],
    ['12345678', '12345678', null],
  ])('new password %j confirmed by %j: %j', (password, confirmation, message) => {
    expect(newPasswordFormError(password, confirmation)).toBe(message);
  });
});
