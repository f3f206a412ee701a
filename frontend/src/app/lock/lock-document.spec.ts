import { describe, expect, it } from 'vitest';
import { applyLockDocument, canonicalBrokerGroup, customerGroupName } from './lock-document';

const NOW = Date.parse('2026-03-10T15:00:00Z');
const minutesAgo = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();

describe('applyLockDocument', () => {
  it('keeps one lock per canonical group: the highest version, the later entry on a tie', () => {
    const applied = applyLockDocument(
      {
        locked: false,
        groupLocks: [
          { group: 'tradovate-live', locked: true, reason: 'v3', version: 3 },
          { group: 'ninjatrader', locked: false, version: 1 },
          { group: 'Tradovate-Live', locked: true, reason: 'v5 first', version: 5 },
          { group: '', locked: true, version: 9 },
          { group: 'tradovate', locked: true, reason: 'v5 later', version: 5 },
        ],
      },
      NOW,
    );
    expect(applied.cloudGroupLocks.map((lock) => [lock.group, lock.reason])).toEqual([
      ['tradovate', 'v5 later'],
      ['ninjatrader', null],
    ]);
    expect(applied.groupReason).toBe('v5 later');
  });

  it('an account-wide lock without a release time gives no group release but keeps its reason', () => {
    const applied = applyLockDocument({ locked: true, reason: 'Manual block' }, NOW);
    expect(applied.groupUntil).toBeNull();
    expect(applied.groupReason).toBe('Manual block');
  });

  it.each([
    ['a group', { group: 'ninja_trader', version: 2 }, 2, 'Ninja Trader group'],
    ['no group', { version: 2 }, 2, 'all protected brokers'],
    ['an empty group', { group: '', version: 2 }, 2, 'all protected brokers'],
    ['a change six minutes ago', { group: 'ninja_trader', version: 2 }, 6, null],
  ])('an administrator release with %s', (_name, adminUnlock, ago, scope) => {
    const applied = applyLockDocument({ locked: false, adminUnlock, updatedAt: minutesAgo(ago) }, NOW);
    expect(applied.adminReleaseNotice?.scope ?? null).toBe(scope);
  });

  it('shows no release notice while a group lock is still active or the change time is unreadable', () => {
    const stillLocked = applyLockDocument(
      { locked: false, adminUnlock: {}, updatedAt: minutesAgo(1), groupLocks: [{ group: 'tradovate', locked: true }] },
      NOW,
    );
    expect(stillLocked.adminReleaseNotice).toBeNull();
    expect(applyLockDocument({ locked: false, adminUnlock: {}, updatedAt: 'soon' }, NOW).adminReleaseNotice).toBeNull();
  });

  it.each([
    ['a readable time', minutesAgo(3), NOW - 180_000],
    ['an unreadable time', 'soon', null],
    ['no time', undefined, null],
  ])('tells when the document last changed from %s', (_name, updatedAt, changedAt) => {
    expect(applyLockDocument({ locked: true, updatedAt }, NOW).changedAt).toBe(changedAt);
  });
});

describe('group names', () => {
  it.each([
    ['tradovate', 'tradovate'],
    [' Tradovate-Demo ', 'tradovate'],
    ['ninjatrader-live', 'ninjatrader'],
    ['tradovatex', 'tradovatex'],
    ['Alpaca', 'alpaca'],
  ])('canonical group of %j is %s', (name, group) => {
    expect(canonicalBrokerGroup(name)).toBe(group);
  });

  it('names a group for the customer', () => {
    expect(customerGroupName('ninja_trader-live')).toBe('Ninja Trader Live');
    expect(customerGroupName('tradovate__demo')).toBe('Tradovate Demo');
  });
});
