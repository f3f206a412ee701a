import { MIN_PASSWORD_LENGTH } from './auth-forms';

/** The new-password form's refusal, or null when the two fields may be sent. */
export function newPasswordFormError(password: string, confirmation: string): string | null {
  if (password.length < MIN_PASSWORD_LENGTH) return 'Password must be at least 8 characters';
  return password === confirmation ? null : 'Passwords do not match';
}
