import { describe, expect, it } from 'vitest';
import { AccountSnapshot, FeedSnapshot } from '../../core/daemon/daemon-protocol';
import { feedSnapshot } from '../../core/testing/feed-snapshot';
import { BROKER_CATALOGUE, BrokerTabId, findBroker } from '../../shared/broker-catalogue';
import { CloudConnection } from '../../core/cloud/cloud-connection';
import { DeviceConnection } from '../../core/cloud/cloud-rules.service';
import {
  ConnectionSources,
  LockLookup,
  accountsFor,
  actionLabel,
  blockDisabled,
  capLabel,
  connectedBrokers,
  connectionLabel,
  countForTab,
  filteredCatalogue,
  isBlocked,
  isConnected,
  rowConnectionLabel,
} from './connection-rows';

const feed = (overrides: Partial<FeedSnapshot> = {}) => feedSnapshot({ broker: 'tradovate', ...overrides });

const account = (overrides: Partial<AccountSnapshot> = {}): AccountSnapshot => ({
  id: 7,
  name: 'DEMO123',
  balance: 50_000,
  pnl: -120.5,
  login: 'tradovate/123/demo',
  broker: 'tradovate',
  demo: true,
  ...overrides,
});

const login = (value: string, broker = 'tradovate', demo = false): DeviceConnection => ({ login: value, broker, demo });

const cloud = (overrides: Partial<CloudConnection> = {}): CloudConnection => ({
  id: 'c-1',
  credentialId: 'cred-1',
  broker: 'oanda',
  accountNumber: '001-002',
  title: null,
  connected: true,
  demo: false,
  independent: false,
  lockedUntil: null,
  balance: null,
  pnl: null,
  currency: 'USD',
  ...overrides,
});

const sources = (overrides: Partial<ConnectionSources> = {}): ConnectionSources => ({
  feed: null,
  deviceLogins: [],
  cloudAccounts: [],
  ...overrides,
});

const noLocks: LockLookup = { accountLocked: () => false, daemonBrokerLocked: () => false };

describe('broker list rows', () => {
  it('builds rows from one source per broker: feed first, then device logins, then the cloud', () => {
    const all = sources({
      feed: feed({ accounts: [account(), account({ id: 8, name: 'NT1', broker: 'ninjatrader', login: 'ninjatrader/9/live' })] }),
      deviceLogins: [login('tradovate/555/live'), login('ninjatrader/9/live', 'ninjatrader'), login('plainlogin', '')],
      cloudAccounts: [cloud({ broker: 'snaptrade', title: 'Robinhood Individual 5551234', accountNumber: 'abcdef123456' })],
    });
    expect(accountsFor('tradovate', all)).toEqual([
      { broker: 'tradovate', name: 'DEMO123', id: '7', demo: true, balance: 50_000, pnl: -120.5, degraded: false },
    ]);
    expect(accountsFor('ninjatrader', all).map((row) => row.name)).toEqual(['NT1']);
    expect(accountsFor('robinhood', all)).toEqual([
      {
        broker: 'snaptrade',
        name: 'abcdef123456',
        displayName: '5551234',
        subText: 'Robinhood Individual',
        id: 'abcdef123456',
        demo: false,
        balance: 0,
        pnl: 0,
        degraded: false,
      },
    ]);

    const loginsOnly = sources({ feed: feed({ connected: false }), deviceLogins: all.deviceLogins });
    expect(accountsFor('tradovate', loginsOnly)).toEqual([
      // A login is named by its broker, never by its key; an empty broker counts as Tradovate.
      { broker: 'tradovate', name: 'Tradovate account', subText: 'Tradovate', id: 'tradovate/555/live', demo: false, balance: null, pnl: null, degraded: true },
      { broker: 'tradovate', name: 'Tradovate account', subText: 'Tradovate', id: 'plainlogin', demo: false, balance: null, pnl: null, degraded: true },
    ]);
  });

  it.each<[string, Partial<FeedSnapshot>, boolean]>([
    ['connected and authenticated', {}, false],
    ['not authenticated', { authenticated: false }, true],
    ['not connected', { connected: false }, true],
    ['carrying an error', { last_error: 'token expired' }, true],
  ])('marks feed rows degraded when the feed is %s', (_name, state, degraded) => {
    const rows = accountsFor('tradovate', sources({ feed: feed({ ...state, accounts: [account({ broker: '' })] }) }));
    expect(rows.map((row) => row.degraded)).toEqual([degraded]);
  });

  it('lists connected brokers in first-seen order, dropping ids without a catalogue entry', () => {
    const seen = connectedBrokers(
      sources({
        feed: feed({ accounts: [account({ broker: '' }), account({ broker: 'mystery' })] }),
        deviceLogins: [login('ninjatrader/1/demo', 'ninjatrader'), login('tradovate/2/demo')],
        cloudAccounts: [
          cloud(),
          cloud({ broker: 'snaptrade', title: 'Webull 7781', accountNumber: 'x' }),
          // A SnapTrade title that names no catalogue broker stays out of the section.
          cloud({ broker: 'snaptrade', title: 'Nowhere Bank 1', accountNumber: 'y' }),
        ],
      }),
    );
    expect(seen.map((entry) => entry.id)).toEqual(['tradovate', 'ninjatrader', 'oanda', 'webull']);
  });

  it('counts a connected feed without accounts as its broker (Tradovate when it names none)', () => {
    expect(connectedBrokers(sources({ feed: feed({ broker: null }) })).map((entry) => entry.id)).toEqual(['tradovate']);
    expect(connectedBrokers(sources({ feed: feed({ broker: 'ninjatrader' }) })).map((entry) => entry.id)).toEqual(['ninjatrader']);
    expect(connectedBrokers(sources({ feed: feed({ connected: false }) }))).toEqual([]);
    expect(accountsFor('tradovate', sources({ feed: feed() }))).toEqual([]);
  });

  it.each<[string, ConnectionSources, string, boolean]>([
    ['cloud account by its broker', sources({ cloudAccounts: [cloud()] }), 'oanda', true],
    ['cloud account by its resolved broker', sources({ cloudAccounts: [cloud({ broker: 'snaptrade', title: 'Webull 1' })] }), 'webull', true],
    ['feed rows', sources({ feed: feed({ accounts: [account()] }) }), 'tradovate', true],
    ['connected feed of the broker', sources({ feed: feed({ broker: 'ninjatrader' }) }), 'ninjatrader', true],
    ['disconnected feed, device login', sources({ feed: feed({ connected: false }), deviceLogins: [login('tradovate/1/demo')] }), 'tradovate', true],
    ['device login before the first feed', sources({ deviceLogins: [login('tradovate/1/demo')] }), 'tradovate', false],
    ['nothing', sources({ feed: feed({ connected: false }) }), 'tradovate', false],
  ])('isConnected: %s', (_name, given, brokerId, expected) => {
    expect(isConnected(brokerId, given)).toBe(expected);
  });

  it('locks cloud rows by their account and desktop rows by their broker group', () => {
    const locks: LockLookup = {
      accountLocked: (broker, name) => broker === 'snaptrade' && name === 'locked-acct',
      daemonBrokerLocked: (group) => group === 'tradovate',
    };
    const given = sources({
      feed: feed({ accounts: [account()], last_error: 'expired' }),
      cloudAccounts: [
        cloud({ broker: 'snaptrade', title: 'Webull 1', accountNumber: 'locked-acct' }),
        cloud({ broker: 'snaptrade', title: 'Webull 2', accountNumber: 'free-acct', id: 'c-2' }),
      ],
    });
    const [lockedRow, freeRow] = accountsFor('webull', given);
    expect(rowConnectionLabel('webull', lockedRow, given, locks)).toBe('Locked');
    expect(rowConnectionLabel('webull', freeRow, given, locks)).toBe('Connected');
    // Not every cloud row is locked, so the broker is not.
    expect(isBlocked('webull', given, locks)).toBe(false);
    // A locked desktop broker never reads Degraded.
    expect(connectionLabel('tradovate', given, locks)).toBe('Locked');
    expect(connectionLabel('tradovate', given, noLocks)).toBe('Degraded');
    // A cloud-managed broker without rows is not locked, whatever the service says.
    expect(isBlocked('oanda', sources(), { ...noLocks, daemonBrokerLocked: () => true })).toBe(false);
  });

  it.each<[string, boolean, boolean | null, boolean]>([
    ['tradovate', false, null, false],
    ['tradovate', true, true, true],
    ['ninjatrader', false, false, true],
    ['alpaca', true, false, false],
    ['oanda', true, false, false],
    ['snaptrade', false, false, false],
  ])('Block of %s with busy=%s, reachable=%s is disabled: %s', (brokerId, busy, reachable, disabled) => {
    expect(blockDisabled(brokerId, busy, reachable)).toBe(disabled);
  });
});

describe('broker catalogue view', () => {
  it('searches names in any case, ordered by name, without changing the tab counts', () => {
    const counts = (): number[] => (['all', 'stocks', 'options', 'futures', 'crypto', 'forex'] as BrokerTabId[]).map(countForTab);
    const before = counts();
    expect(before[0]).toBe(31);
    expect(filteredCatalogue('all', '  TRADE ').map((entry) => entry.name)).toEqual([
      'E*TRADE',
      'NinjaTrader',
      'Questrade',
      'tastytrade',
    ]);
    expect(filteredCatalogue('forex', 'o').map((entry) => entry.id)).toEqual(['etoro', 'forex-com', 'interactive-brokers', 'oanda']);
    expect(filteredCatalogue('futures', 'zzz')).toEqual([]);
    expect(counts()).toEqual(before);
    expect(before).toEqual([31, 25, 13, 4, 10, 4]);
  });

  it('orders the whole catalogue ignoring case and accents', () => {
    const names = filteredCatalogue('all', '').map((entry) => entry.name);
    expect(names).toHaveLength(BROKER_CATALOGUE.length);
    expect(names.indexOf('tastytrade')).toBeGreaterThan(names.indexOf('Stake Australia'));
    expect(names.indexOf('tastytrade')).toBeLessThan(names.indexOf('TD Direct Investing'));
  });

  it.each<[string, boolean, string, string]>([
    ['tradovate', false, 'Stops new trades', 'Connect →'],
    ['robinhood', true, 'Blocks broker app', 'Manage →'],
    ['forex-com', true, 'Soon', 'Coming soon'],
  ])('%s (connected %s) shows "%s" and "%s"', (id, connected, cap, action) => {
    const entry = findBroker(id)!;
    expect(capLabel(entry)).toBe(cap);
    expect(actionLabel(entry, connected)).toBe(action);
  });
});
