import { describe, expect, it } from 'vitest';
import { AccountSnapshot, DaemonStatus } from '../core/daemon/daemon-protocol';
import * as derive from './lock-derivations';
import { CloudAccountLock, LockInputs } from './lock-derivations';

const NOW = Date.parse('2026-03-10T15:00:00Z');
const HOUR = 3_600_000;

const base: LockInputs = {
  now: NOW,
  groupUntil: null,
  cloudLockStateKnown: true,
  cloudGroupLocks: [],
  cloudAccts: [],
  deviceLogins: [],
  feedAccounts: [],
  status: null,
};
const inputs = (overrides: Partial<LockInputs>): LockInputs => ({ ...base, ...overrides });

const cloudAccount = (overrides: Partial<CloudAccountLock>): CloudAccountLock => ({
  rowId: 'row-1',
  credentialId: null,
  broker: 'alpaca',
  title: null,
  name: 'PA123',
  independent: false,
  lockedUntil: null,
  ...overrides,
});
const feedAccount = (name: string, broker?: string): AccountSnapshot => ({
  id: 1,
  name,
  balance: 0,
  pnl: 0,
  login: 'tradovate/abc/live',
  demo: false,
  ...(broker === undefined ? {} : { broker }),
});
const tradovateLock = (until: number | null = NOW + HOUR) => ({ group: 'tradovate', locked: true, reason: null, until, version: 1 });
const status = (overrides: Partial<DaemonStatus>): DaemonStatus => ({
  enforcing: false,
  lock_active: false,
  elevated: false,
  brokers: [],
  cloud_relay_pending: false,
  blocked_attempt_sequence: 0,
  blocked_attempt_at: null,
  ...overrides,
});

describe('lock derivations', () => {
  const independentLocked = cloudAccount({ rowId: 'a', independent: true, lockedUntil: NOW + 2 * HOUR, name: 'IND1' });
  const groupAccount = cloudAccount({ rowId: 'b', name: 'GRP1' });
  const ninjaLogin = { login: 'ninjatrader/def/live', broker: 'ninjatrader', demo: false };

  it.each<[string, Partial<LockInputs>, { any: boolean; total: boolean; count: number }]>([
    ['nothing at all', {}, { any: false, total: false, count: 0 }],
    ['an account-wide lock with nothing connected', { groupUntil: NOW + HOUR }, { any: true, total: true, count: 0 }],
    ['an expired account-wide lock', { groupUntil: NOW - 1 }, { any: false, total: false, count: 0 }],
    ['an unreadable release time', { groupUntil: NaN }, { any: false, total: false, count: 0 }],
    ['one independent account locked, one group account free', { cloudAccts: [independentLocked, groupAccount] }, { any: true, total: false, count: 1 }],
    ['an account-wide lock over cloud and feed accounts', { groupUntil: NOW + HOUR, cloudAccts: [groupAccount], feedAccounts: [feedAccount('A1'), feedAccount('A2')] }, { any: true, total: true, count: 3 }],
    ['a tradovate group lock over feed accounts of two brokers', { cloudGroupLocks: [tradovateLock()], feedAccounts: [feedAccount('T1'), feedAccount('N1', 'ninjatrader')] }, { any: true, total: false, count: 1 }],
    ['a tradovate group lock over device logins only', { cloudGroupLocks: [tradovateLock()], deviceLogins: [{ login: 'x/live', broker: 'tradovate', demo: false }] }, { any: true, total: true, count: 1 }],
    ['a ninjatrader lock on a login still waiting for its feed, beside a tradovate feed account', { cloudGroupLocks: [{ ...tradovateLock(), group: 'ninjatrader' }], feedAccounts: [feedAccount('T1')], deviceLogins: [ninjaLogin] }, { any: true, total: false, count: 1 }],
    ['a tradovate lock over a feed account and the login it came from, counted once', { cloudGroupLocks: [tradovateLock()], feedAccounts: [feedAccount('T1')], deviceLogins: [{ login: 'tradovate/abc/live', broker: 'tradovate', demo: false }] }, { any: true, total: true, count: 1 }],
    ['an account-wide lock over a feed account and another broker\'s waiting login', { groupUntil: NOW + HOUR, feedAccounts: [feedAccount('T1')], deviceLogins: [ninjaLogin] }, { any: true, total: true, count: 2 }],
    ['a group lock that has expired', { cloudGroupLocks: [tradovateLock(NOW - 1)], feedAccounts: [feedAccount('T1')] }, { any: false, total: false, count: 0 }],
  ])('%s', (_name, overrides, expected) => {
    const state = inputs(overrides);
    expect({ any: derive.anyLocked(state), total: derive.totalLockout(state), count: derive.lockedCount(state) }).toEqual(expected);
    expect(derive.partialLockout(state)).toBe(expected.any && !expected.total);
  });

  it('earliestUntil takes the earliest release among locked accounts and group locks', () => {
    const state = inputs({
      cloudAccts: [independentLocked, cloudAccount({ rowId: 'c', broker: 'tradovate', name: 'T9' })],
      cloudGroupLocks: [tradovateLock(NOW + 3 * HOUR), { ...tradovateLock(null), group: 'ninjatrader' }],
    });
    expect(derive.earliestUntil(state)).toEqual(new Date(NOW + 2 * HOUR));
    expect(derive.earliestUntil(inputs({ groupUntil: NOW + HOUR, cloudAccts: [independentLocked] }))).toEqual(new Date(NOW + HOUR));
    expect(derive.earliestUntil(inputs({ cloudGroupLocks: [{ ...tradovateLock(null) }] }))).toBeNull();
  });

  it('lockedLabels names locked cloud accounts, then the feed accounts under a group lock', () => {
    const snaptradeAccount = cloudAccount({ rowId: 'd', broker: 'snaptrade', title: 'Robinhood Individual 5XY1234', independent: true, lockedUntil: NOW + HOUR });
    const state = inputs({
      cloudAccts: [snaptradeAccount],
      cloudGroupLocks: [tradovateLock()],
      feedAccounts: [feedAccount('T1'), feedAccount('N1', 'ninjatrader'), feedAccount('T2', '')],
    });
    expect(derive.lockedLabels(state)).toEqual(['Robinhood Individual 5XY1234', 'TRADOVATE T1', 'TRADOVATE T2']);
  });

  it('lockedLabels names a device login whose broker has no feed account yet', () => {
    const state = inputs({ groupUntil: NOW + HOUR, deviceLogins: [{ login: 'a/demo', broker: 'tradovate', demo: true }] });
    expect(derive.lockedLabels(state)).toEqual(['TRADOVATE']);
    const beside = inputs({ cloudGroupLocks: [{ ...tradovateLock(), group: 'ninjatrader' }], feedAccounts: [feedAccount('T1')], deviceLogins: [ninjaLogin] });
    expect(derive.lockedLabels(beside)).toEqual(['NINJATRADER']);
    expect(derive.lockedLabels({ ...beside, groupUntil: NOW + HOUR })).toEqual(['TRADOVATE T1', 'NINJATRADER']);
  });

  it.each<[string, Partial<LockInputs>, boolean]>([
    ['cloud known, nothing locked, service enforcing', { status: status({ enforcing: true, lock_active: true }) }, false],
    ['cloud unknown, lock_active false wins over enforcing', { cloudLockStateKnown: false, status: status({ enforcing: true, lock_active: false }) }, false],
    ['cloud unknown, lock_active missing falls back to enforcing', { cloudLockStateKnown: false, status: { ...status({ enforcing: true }), lock_active: undefined as unknown as boolean } }, true],
    ['cloud unknown, no status', { cloudLockStateKnown: false }, false],
    ['cloud unknown but the cloud already shows a lock', { cloudLockStateKnown: false, groupUntil: NOW + HOUR }, true],
  ])('effectiveAnyLocked: %s', (_name, overrides, expected) => {
    expect(derive.effectiveAnyLocked(inputs(overrides))).toBe(expected);
  });

  it('daemonBrokerLocked counts the service flags of a group family only until the cloud is known', () => {
    const serviceLocked = status({
      brokers: [{ group: 'tradovate-demo', enforcing: false, breach_locked: true, breach_pending: false, schedule_locked: false, cloud_locked: false, release_at: null, hosts_blocked: false, firewall_blocked: false, accounts_capped: false, flatten_verified: false }],
    });
    expect(derive.daemonBrokerLocked(inputs({ cloudLockStateKnown: false, status: serviceLocked }), 'tradovate')).toBe(true);
    expect(derive.daemonBrokerLocked(inputs({ cloudLockStateKnown: false, status: serviceLocked }), 'ninjatrader')).toBe(false);
    expect(derive.daemonBrokerLocked(inputs({ status: serviceLocked }), 'tradovate')).toBe(false);
    expect(derive.daemonBrokerLocked(inputs({ cloudGroupLocks: [tradovateLock()] }), 'tradovate-live')).toBe(true);
  });
});
