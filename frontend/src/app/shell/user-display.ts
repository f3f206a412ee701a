import { UserRecord } from '../core/session/auth.service';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function userEmail(user: UserRecord | null): string {
  return text(user?.email);
}

export function userDisplayName(user: UserRecord | null): string {
  return text(user?.name) || text(user?.display_name) || userEmail(user) || 'Account';
}

export function userInitial(user: UserRecord | null): string {
  const source = text(user?.name) || text(user?.display_name) || userEmail(user);
  return source ? source.charAt(0).toUpperCase() : 'U';
}
