import { AccountSnapshot, DaemonStatus } from '../core/daemon/daemon-protocol';
import { resolveAccountBroker } from '../shared/broker-catalogue';
import { DeviceConnection } from '../core/cloud/cloud-rules.service';
import { CloudGroupLockState, canonicalBrokerGroup, groupLockActive } from './lock-document';

/** One connected cloud-managed account as the lock state follows it. */
export interface CloudAccountLock {
  rowId: string;
  credentialId: string | null;
  broker: string;
  title: string | null;
  name: string;
  independent: boolean;
  lockedUntil: number | null;
}

/** Everything the lock values are worked out from, at one instant. */
export interface LockInputs {
  now: number;
  groupUntil: number | null;
  cloudLockStateKnown: boolean;
  cloudGroupLocks: readonly CloudGroupLockState[];
  cloudAccts: readonly CloudAccountLock[];
  deviceLogins: readonly DeviceConnection[];
  feedAccounts: readonly AccountSnapshot[];
  status: DaemonStatus | null;
}

const after = (time: number | null, now: number) => time !== null && time > now;

export function groupLocked(inputs: LockInputs): boolean {
  return after(inputs.groupUntil, inputs.now);
}

export function brokerGroupLocked(inputs: LockInputs, broker: string): boolean {
  const group = canonicalBrokerGroup(broker);
  return inputs.cloudGroupLocks.some((lock) => lock.group === group && groupLockActive(lock, inputs.now));
}

/** An Independent account answers to its own release time; the others to the group's locks. */
export function accountLockedByRule(inputs: LockInputs, account: CloudAccountLock): boolean {
  if (account.independent) return after(account.lockedUntil, inputs.now);
  return groupLocked(inputs) || brokerGroupLocked(inputs, account.broker);
}

export function lockedAccounts(inputs: LockInputs): CloudAccountLock[] {
  return inputs.cloudAccts.filter((account) => accountLockedByRule(inputs, account));
}

export function anyLocked(inputs: LockInputs): boolean {
  return (
    lockedAccounts(inputs).length > 0 ||
    groupLocked(inputs) ||
    inputs.cloudGroupLocks.some((lock) => groupLockActive(lock, inputs.now))
  );
}

/** Until the cloud's lock state is first known, the service's own verdict counts. */
export function effectiveAnyLocked(inputs: LockInputs): boolean {
  if (inputs.cloudLockStateKnown || anyLocked(inputs)) return anyLocked(inputs);
  return inputs.status?.lock_active ?? inputs.status?.enforcing ?? false;
}

const feedBroker = (account: AccountSnapshot) => account.broker || 'tradovate';

/** One account the service enforces on this computer, as the lock values count and name it. */
interface ServiceSideAccount {
  broker: string;
  label: string;
}

/**
 * The feed's accounts, then one entry per device login whose broker group has no feed account
 * yet: a connection still waiting for its first feed is locked with its group all the same.
 */
function serviceSideAccounts(inputs: LockInputs): ServiceSideAccount[] {
  const accounts = inputs.feedAccounts.map((account) => ({
    broker: feedBroker(account),
    label: `${feedBroker(account).toUpperCase()} ${account.name}`,
  }));
  const fed = new Set(accounts.map((account) => canonicalBrokerGroup(account.broker)));
  const waiting = inputs.deviceLogins
    .filter((login) => !fed.has(canonicalBrokerGroup(login.broker)))
    .map((login) => ({ broker: login.broker, label: login.broker.toUpperCase() }));
  return [...accounts, ...waiting];
}

function lockedServiceSideAccounts(inputs: LockInputs): ServiceSideAccount[] {
  const wholeGroup = groupLocked(inputs);
  return serviceSideAccounts(inputs).filter((account) => wholeGroup || brokerGroupLocked(inputs, account.broker));
}

export function lockedCount(inputs: LockInputs): number {
  return lockedAccounts(inputs).length + lockedServiceSideAccounts(inputs).length;
}

export function totalLockout(inputs: LockInputs): boolean {
  const serviceSide = serviceSideAccounts(inputs).length;
  if (inputs.cloudAccts.length === 0 && serviceSide === 0) return anyLocked(inputs);
  const everyCloudAccountLocked = inputs.cloudAccts.every((account) => accountLockedByRule(inputs, account));
  return everyCloudAccountLocked && lockedServiceSideAccounts(inputs).length === serviceSide;
}

export function partialLockout(inputs: LockInputs): boolean {
  return anyLocked(inputs) && !totalLockout(inputs);
}

function activeGroupLockUntil(inputs: LockInputs, broker: string): number | null {
  const group = canonicalBrokerGroup(broker);
  return inputs.cloudGroupLocks.find((lock) => lock.group === group && groupLockActive(lock, inputs.now))?.until ?? null;
}

export function earliestUntil(inputs: LockInputs): Date | null {
  const times: Array<number | null> = lockedAccounts(inputs).map((account) => {
    if (account.independent) return account.lockedUntil;
    if (groupLocked(inputs) && inputs.groupUntil !== null) return inputs.groupUntil;
    return activeGroupLockUntil(inputs, account.broker);
  });
  if (groupLocked(inputs)) times.push(inputs.groupUntil);
  for (const lock of inputs.cloudGroupLocks) {
    if (groupLockActive(lock, inputs.now)) times.push(lock.until);
  }
  const known = times.filter((time): time is number => time !== null && Number.isFinite(time));
  return known.length === 0 ? null : new Date(Math.min(...known));
}

export function lockedLabels(inputs: LockInputs): string[] {
  const labels = lockedAccounts(inputs).map((account) => {
    const { label, number } = resolveAccountBroker(account.broker, account.title, account.name);
    return `${label} ${number}`;
  });
  return [...labels, ...lockedServiceSideAccounts(inputs).map((account) => account.label)];
}

/** The service's verdict on a broker group, counted only until the cloud's lock state is known. */
export function daemonBrokerLocked(inputs: LockInputs, group: string): boolean {
  if (groupLocked(inputs) || brokerGroupLocked(inputs, group)) return true;
  if (inputs.cloudLockStateKnown || !inputs.status) return false;
  return inputs.status.brokers.some(
    (entry) =>
      (entry.group === group || entry.group.startsWith(`${group}-`)) &&
      (entry.enforcing || entry.breach_locked || entry.schedule_locked || entry.cloud_locked),
  );
}
