import { AccountSnapshot, FeedSnapshot } from '../../core/daemon/daemon-protocol';
import {
  BROKER_CATALOGUE,
  BrokerCatalogueEntry,
  BrokerTabId,
  findBroker,
  loginAccountName,
  resolveAccountBroker,
} from '../../shared/broker-catalogue';
import { CLOUD_MANAGED_BROKERS, CloudConnection } from '../../core/cloud/cloud-connection';
import { DeviceConnection } from '../../core/cloud/cloud-rules.service';

/** One account line of the Connections section. */
export interface AccountRow {
  broker: string;
  name: string;
  displayName?: string;
  subText?: string;
  id: string;
  demo: boolean;
  balance: number | null;
  pnl: number | null;
  degraded: boolean;
}

/** What the broker list knows of the user's connections: the service's feed, its logins and the cloud's accounts. */
export interface ConnectionSources {
  feed: FeedSnapshot | null;
  deviceLogins: readonly DeviceConnection[];
  cloudAccounts: readonly CloudConnection[];
}

/** The lock questions the list asks, answered by the lock state. */
export interface LockLookup {
  accountLocked(broker: string, accountName: string): boolean;
  daemonBrokerLocked(group: string): boolean;
}

/** The service names no broker for a Tradovate session. */
export const orTradovate = (broker: string | null | undefined): string => broker || 'tradovate';

export const isCloudManaged = (broker: string): boolean => CLOUD_MANAGED_BROKERS.includes(broker);

export function feedDegraded(feed: FeedSnapshot): boolean {
  return !(feed.connected && feed.authenticated) || !!feed.last_error;
}

function feedRow(account: AccountSnapshot, degraded: boolean): AccountRow {
  return {
    broker: account.broker ?? '',
    name: account.name,
    id: String(account.id),
    demo: account.demo,
    balance: account.balance,
    pnl: account.pnl,
    degraded,
  };
}

function deviceLoginRow(brokerId: string, login: DeviceConnection): AccountRow {
  return {
    broker: brokerId,
    name: loginAccountName(brokerId),
    subText: findBroker(brokerId)?.name ?? 'Broker account',
    id: login.login,
    demo: login.demo,
    balance: null,
    pnl: null,
    degraded: true,
  };
}

function cloudRow(connection: CloudConnection): AccountRow {
  const resolved = resolveAccountBroker(connection.broker, connection.title, connection.accountNumber);
  return {
    broker: connection.broker,
    name: connection.accountNumber,
    displayName: resolved.number,
    subText: resolved.label,
    id: connection.accountNumber,
    demo: connection.demo,
    balance: connection.balance ?? 0,
    pnl: connection.pnl ?? 0,
    degraded: false,
  };
}

const cloudBrokerId = (connection: CloudConnection) =>
  resolveAccountBroker(connection.broker, connection.title, connection.accountNumber).brokerId;

/** The rows of one broker, from one source only: the feed first, then the service's logins, then the cloud. */
export function accountsFor(brokerId: string, sources: ConnectionSources): AccountRow[] {
  const feed = sources.feed;
  const feedAccounts = (feed?.accounts ?? []).filter((account) => orTradovate(account.broker) === brokerId);
  if (feed && feedAccounts.length > 0) {
    const degraded = feedDegraded(feed);
    return feedAccounts.map((account) => feedRow(account, degraded));
  }
  const logins = sources.deviceLogins.filter((login) => orTradovate(login.broker) === brokerId);
  if (logins.length > 0) return logins.map((login) => deviceLoginRow(brokerId, login));
  return sources.cloudAccounts.filter((connection) => cloudBrokerId(connection) === brokerId).map(cloudRow);
}

/** The catalogue entries the user has connected, in the order their first account was seen. */
export function connectedBrokers(sources: ConnectionSources): BrokerCatalogueEntry[] {
  const ids: string[] = [];
  const add = (id: string) => {
    if (!ids.includes(id)) ids.push(id);
  };
  for (const account of sources.feed?.accounts ?? []) add(orTradovate(account.broker));
  if (ids.length === 0 && sources.feed?.connected) add(orTradovate(sources.feed.broker));
  for (const login of sources.deviceLogins) add(orTradovate(login.broker));
  for (const connection of sources.cloudAccounts) add(cloudBrokerId(connection));
  return ids.map((id) => findBroker(id)).filter((entry): entry is BrokerCatalogueEntry => entry !== undefined);
}

/** Whether a catalogue entry reads "Manage →"; device logins alone do not count before the first feed. */
export function isConnected(brokerId: string, sources: ConnectionSources): boolean {
  if (sources.cloudAccounts.some((connection) => connection.broker === brokerId || cloudBrokerId(connection) === brokerId)) {
    return true;
  }
  const feed = sources.feed;
  if (!feed) return false;
  return accountsFor(brokerId, sources).length > 0 || (feed.connected && orTradovate(feed.broker) === brokerId);
}

/** The broker whose lock and Block a row answers to: its own, or the broker it is listed under. */
export const rowBroker = (brokerId: string, row: AccountRow): string => row.broker || brokerId;

export function rowLocked(brokerId: string, row: AccountRow, sources: ConnectionSources, locks: LockLookup): boolean {
  const broker = rowBroker(brokerId, row);
  if (isCloudManaged(broker)) return locks.accountLocked(broker, row.name);
  return isBlocked(brokerId, sources, locks);
}

/** A broker with cloud-managed rows is locked when all of them are; a desktop broker by its group. */
export function isBlocked(brokerId: string, sources: ConnectionSources, locks: LockLookup): boolean {
  const cloudRows = accountsFor(brokerId, sources).filter((row) => isCloudManaged(rowBroker(brokerId, row)));
  if (cloudRows.length > 0) return cloudRows.every((row) => rowLocked(brokerId, row, sources, locks));
  if (isCloudManaged(brokerId)) return false;
  return locks.daemonBrokerLocked(brokerId);
}

export type ConnectionLabel = 'Locked' | 'Degraded' | 'Connected';

export function rowConnectionLabel(brokerId: string, row: AccountRow, sources: ConnectionSources, locks: LockLookup): ConnectionLabel {
  if (rowLocked(brokerId, row, sources, locks)) return 'Locked';
  return row.degraded ? 'Degraded' : 'Connected';
}

export function connectionLabel(brokerId: string, sources: ConnectionSources, locks: LockLookup): ConnectionLabel {
  if (isBlocked(brokerId, sources, locks)) return 'Locked';
  const rows = accountsFor(brokerId, sources);
  return rows.length > 0 && rows.every((row) => row.degraded) ? 'Degraded' : 'Connected';
}

/** Cloud-managed brokers are locked by the cloud and never wait on the service. */
export function blockDisabled(brokerId: string, daemonBusy: boolean, reachable: boolean | null): boolean {
  if (isCloudManaged(brokerId)) return false;
  return daemonBusy || reachable === false;
}

// The catalogue view

export function filteredCatalogue(tab: BrokerTabId, query: string): BrokerCatalogueEntry[] {
  const needle = query.trim().toLowerCase();
  return BROKER_CATALOGUE.filter((entry) => tab === 'all' || entry.categories.includes(tab))
    .filter((entry) => needle === '' || entry.name.toLowerCase().includes(needle))
    .sort((a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: 'base' }));
}

export function countForTab(tab: BrokerTabId): number {
  return tab === 'all' ? BROKER_CATALOGUE.length : BROKER_CATALOGUE.filter((entry) => entry.categories.includes(tab)).length;
}

export function capLabel(entry: BrokerCatalogueEntry): 'Blocks broker app' | 'Stops new trades' | 'Soon' {
  if (!entry.supported) return 'Soon';
  return entry.readOnly ? 'Blocks broker app' : 'Stops new trades';
}

export function actionLabel(entry: BrokerCatalogueEntry, connected: boolean): 'Coming soon' | 'Manage →' | 'Connect →' {
  if (!entry.supported) return 'Coming soon';
  return connected ? 'Manage →' : 'Connect →';
}
