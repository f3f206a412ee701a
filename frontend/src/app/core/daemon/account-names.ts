import { AccountSnapshot } from './daemon-protocol';

/**
 * How the screens name a broker account the cloud knows by its key: the names of that login's
 * accounts in the service's feed ("A7 Demo", as the dashboard shows them), else the cloud's
 * label when it is more than the key, else "your account". The key itself (a service login
 * such as "tradovate/314351a27d00f367/live") is no name a trader knows, and no screen shows it.
 */
export function accountDisplayName(account: string, feedAccounts: readonly AccountSnapshot[], label?: string | null): string {
  const names = feedAccounts.filter((entry) => entry.login === account || String(entry.id) === account)
    .map((entry) => (entry.demo ? `${entry.name} Demo` : entry.name));
  if (names.length > 0) return names.join(', ');
  if (label && label !== account) return label;
  return account === '' || account.includes('/') ? 'your account' : account;
}

/** A service login without its environment: the live and the demo login of one broker sign-in share it. */
export function brokerPrefix(login: string): string {
  return login.replace(/\/(demo|live)$/, '');
}

/**
 * The sources that are accounts the trader holds. The service keeps a live and a demo login for
 * one broker sign-in and the cloud lists both; the one the service's feed lists no account under,
 * while its twin holds the accounts, is no account of the trader's.
 */
export function heldSources<T extends { account: string }>(sources: readonly T[], feedAccounts: readonly AccountSnapshot[]): T[] {
  const holding = new Set(feedAccounts.map((account) => account.login));
  const heldPrefixes = new Set([...holding].map(brokerPrefix));
  return sources.filter((source) => holding.has(source.account) || !heldPrefixes.has(brokerPrefix(source.account)));
}
