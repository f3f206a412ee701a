import { describe, expect, it } from 'vitest';
import { FeedSnapshot } from '../core/daemon/daemon-protocol';
import {
  HomeLockInputs,
  customerLockScope,
  daemonFeedDegraded,
  homeConnectionStatus,
  homeLockedState,
  homeReleaseAt,
  missingConnectionFallbacks,
  showProtectionGapBanner,
} from './home-status';

const NOTHING: HomeLockInputs = { cloudStateKnown: false, cloudTotalLockout: false, cloudAnyLocked: false, daemonHasAccount: false, daemonLocked: false };

describe('homeLockedState', () => {
  it.each<[string, Partial<HomeLockInputs>, boolean]>([
    ['a cloud total lockout before the cloud state is known', { cloudTotalLockout: true }, true],
    ['a known cloud state without a lock, the service locked', { cloudStateKnown: true, daemonHasAccount: true, daemonLocked: true }, false],
    ['a partial cloud lock', { cloudAnyLocked: true, daemonHasAccount: true, daemonLocked: true }, false],
    ['no cloud state yet, the service locked with an account', { daemonHasAccount: true, daemonLocked: true }, true],
    ['no cloud state yet, the service locked without accounts', { daemonLocked: true }, false],
    ['nothing locked anywhere', {}, false],
  ])('%s: %s', (_case, inputs, locked) => {
    expect(homeLockedState({ ...NOTHING, ...inputs })).toBe(locked);
  });
});

describe('homeReleaseAt', () => {
  const cloud = new Date('2026-01-05T22:00:00Z');
  it.each<[string, boolean, Date | null, number[], Date | null]>([
    ['a known cloud state without a release ignores the service', true, null, [100], null],
    ['a cloud release counts even before the state is known', false, cloud, [100], cloud],
    ['before the cloud state, the earliest service release', false, null, [200, 100], new Date(100_000)],
    ['no release anywhere', false, null, [], null],
  ])('%s', (_case, known, until, times, expected) => {
    expect(homeReleaseAt(known, until, times)).toEqual(expected);
  });
});

describe('small status helpers', () => {
  it.each<[number, boolean, string]>([
    [3, true, 'all connected accounts currently shown as locked'],
    [1, false, '1 connected account currently shown as locked'],
    [2, false, '2 connected accounts currently shown as locked'],
    [0, false, '0 connected accounts currently shown as locked'],
  ])('scope of %d (all %s)', (count, all, phrase) => {
    expect(customerLockScope(count, all)).toBe(phrase);
  });

  const feed = (overrides: Partial<FeedSnapshot>) => ({ connected: true, authenticated: true, last_error: null, ...overrides }) as FeedSnapshot;
  it.each<[string, FeedSnapshot | null, boolean]>([
    ['no snapshot', null, false],
    ['a healthy feed', feed({}), false],
    ['not connected', feed({ connected: false }), true],
    ['not signed in', feed({ authenticated: false }), true],
    ['a health text', feed({ last_error: 'Broker authorization expired. Reconnect to restore protection.' }), true],
    ['an empty health text', feed({ last_error: '' }), false],
  ])('feed degraded with %s', (_case, snapshot, degraded) => {
    expect(daemonFeedDegraded(snapshot)).toBe(degraded);
  });

  it('names a row Locked before Degraded before Connected', () => {
    expect(homeConnectionStatus({ degraded: true }, true)).toBe('Locked');
    expect(homeConnectionStatus({ degraded: true }, false)).toBe('Degraded');
    expect(homeConnectionStatus({ degraded: false }, false)).toBe('Connected');
  });

  it.each<[boolean, number, boolean, boolean]>([
    [false, 2, false, true],
    [false, 0, false, false],
    [true, 2, false, false],
    [false, 1, true, false],
  ])('gap banner locked=%s count=%d lockActive=%s shows %s', (locked, count, active, shown) => {
    expect(showProtectionGapBanner(locked, count, active)).toBe(shown);
  });
  it('shows the gap banner when no lock flag is given', () => {
    expect(showProtectionGapBanner(false, 1)).toBe(true);
  });
});

describe('missingConnectionFallbacks', () => {
  const connection = (broker: string, login = `${broker}/x/live`) => ({ login, broker, demo: false });

  it('keeps one placeholder per broker without a row; a row without broker counts as tradovate', () => {
    const kept = missingConnectionFallbacks(
      [{ broker: 'tradovate' }, { broker: null }],
      [connection('tradovate'), connection('ninjatrader', 'ninjatrader/a/live'), connection('ninjatrader', 'ninjatrader/b/live')],
    );
    expect(kept).toEqual([connection('ninjatrader', 'ninjatrader/a/live')]);
  });

  it('adds nothing for a service account of no broker and a tradovate login', () => {
    expect(missingConnectionFallbacks([{ broker: null }], [connection('tradovate')])).toEqual([]);
  });
});
