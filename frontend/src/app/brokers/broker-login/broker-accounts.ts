import { FeedSnapshot } from '../../core/daemon/daemon-protocol';
import { loginAccountName, resolveAccountBroker } from '../../shared/broker-catalogue';
import { CloudConnection } from '../../core/cloud/cloud-connection';
import { DeviceConnection } from '../../core/cloud/cloud-rules.service';
import { orTradovate } from '../list/connection-rows';

/** One line of the broker page's accounts table; every table event carries its `key`. */
export interface AccountTableRow {
  key: string;
  name: string;
  subId?: string;
  demo: boolean;
  balance: number | null;
  pnl: number | null;
  removing: boolean;
  locked: boolean;
  degraded: boolean;
  scope?: { independent: boolean };
}

/** What the page knows of a desktop broker's session on this computer. */
export interface DesktopInputs {
  feed: FeedSnapshot | null;
  deviceLogins: readonly DeviceConnection[];
  locked: boolean;
  removing: ReadonlySet<string>;
}

export function desktopAccounts(id: string, feed: FeedSnapshot | null) {
  return (feed?.accounts ?? []).filter((account) => orTradovate(account.broker) === id);
}

export function desktopConnected(id: string, inputs: DesktopInputs): boolean {
  const feed = inputs.feed;
  if (feed) {
    if (desktopAccounts(id, feed).length > 0) return true;
    if ((feed.connected || feed.authenticated) && orTradovate(feed.broker) === id) return true;
  }
  return inputs.deviceLogins.some((login) => orTradovate(login.broker) === id);
}

/** Monitoring not confirmed; a locked or unconnected broker never reads degraded. */
export function desktopDegraded(id: string, inputs: DesktopInputs): boolean {
  if (!desktopConnected(id, inputs) || inputs.locked) return false;
  const feed = inputs.feed;
  return !feed || !feed.connected || !feed.authenticated || !!feed.last_error;
}

export function daemonRows(id: string, inputs: DesktopInputs): AccountTableRow[] {
  const degraded = desktopDegraded(id, inputs);
  const shared = (login: string) => ({ removing: inputs.removing.has(login), locked: inputs.locked, degraded });
  const accounts = desktopAccounts(id, inputs.feed);
  if (accounts.length > 0) {
    return accounts.map((account) => ({
      key: account.login,
      name: account.name,
      subId: `#${account.id}`,
      demo: account.demo === true,
      balance: account.balance,
      pnl: account.pnl,
      ...shared(account.login),
    }));
  }
  return inputs.deviceLogins
    .filter((login) => orTradovate(login.broker) === id)
    .map((login) => ({
      key: login.login,
      name: loginAccountName(id),
      demo: login.demo,
      balance: null,
      pnl: null,
      ...shared(login.login),
    }));
}

/** The connected records of a cloud key; for SnapTrade, only those that resolve to the broker. */
export function cloudRecords(records: readonly CloudConnection[], key: string, brokerId?: string): CloudConnection[] {
  return records.filter(
    (record) =>
      record.broker === key &&
      record.connected &&
      (brokerId === undefined || key !== 'snaptrade' || resolveAccountBroker(record.broker, record.title, record.accountNumber).brokerId === brokerId),
  );
}

export interface CloudRowInputs {
  now: number;
  groupLocked: boolean;
  removingId: string | null;
}

export function cloudRow(record: CloudConnection, key: string, inputs: CloudRowInputs): AccountTableRow {
  const resolved = resolveAccountBroker(record.broker, record.title, record.accountNumber);
  return {
    key: record.id,
    name: key === 'snaptrade' ? `${resolved.label} ${resolved.number}` : record.accountNumber,
    demo: record.demo,
    balance: record.balance,
    pnl: record.pnl,
    removing: record.id === inputs.removingId,
    locked: record.independent ? record.lockedUntil !== null && record.lockedUntil > inputs.now : inputs.groupLocked,
    degraded: false,
    scope: { independent: record.independent },
  };
}

export const allLocked = (rows: readonly AccountTableRow[]): boolean => rows.length > 0 && rows.every((row) => row.locked);
