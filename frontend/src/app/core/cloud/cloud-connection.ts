/** The cloud's broker connection, one record per account, in the front end's form. */
export interface CloudConnection {
  id: string;
  credentialId: string | null;
  broker: string;
  accountNumber: string;
  title: string | null;
  connected: boolean;
  demo: boolean;
  independent: boolean;
  lockedUntil: number | null;
  balance: number | null;
  pnl: number | null;
  currency: string | null;
}

/** The broker ids whose accounts the cloud manages and locks itself. */
export const CLOUD_MANAGED_BROKERS: readonly string[] = ['alpaca', 'oanda', 'snaptrade'];

const DEMO_ENVIRONMENTS = new Set(['practice', 'paper', 'demo', 'sandbox']);

const textOr = <T>(value: unknown, fallback: T): string | T => (value == null ? fallback : String(value));
const numberOrNull = (value: unknown): number | null => (typeof value === 'number' ? value : null);

function isDemo(environment: unknown, name: unknown): boolean {
  if (typeof environment === 'string' && DEMO_ENVIRONMENTS.has(environment.trim().toLowerCase())) return true;
  return typeof name === 'string' && /\bpaper\b/i.test(name);
}

function currencyCode(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const code = value.trim();
  return /^[a-z]{3}$/i.test(code) ? code.toUpperCase() : null;
}

export function normalizeConnection(raw: Record<string, unknown>): CloudConnection {
  const lockedUntil = raw['locked_until'];
  return {
    id: textOr(raw['id'], ''),
    credentialId: textOr(raw['credential_id'], null),
    broker: textOr(raw['broker'], ''),
    accountNumber: textOr(raw['account_number'] ?? raw['accountNumber'], ''),
    title: textOr(raw['name'], null),
    connected: raw['is_connected'] === true || raw['isConnected'] === true || raw['connection_status'] === 'connected',
    demo: isDemo(raw['environment'], raw['name']),
    independent: raw['independent'] === true,
    lockedUntil: lockedUntil == null || lockedUntil === '' ? null : Date.parse(String(lockedUntil)),
    balance: numberOrNull(raw['balance']),
    pnl: numberOrNull(raw['daily_pnl']),
    currency: currencyCode(raw['currency']),
  };
}
