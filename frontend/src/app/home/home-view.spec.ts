import { describe, expect, it } from 'vitest';
import { DaemonStatus, RuleConfig } from '../core/daemon/daemon-protocol';
import { feedSnapshot as feed } from '../core/testing/feed-snapshot';
import { breachReleaseTimes } from '../lock/lock-texts';
import { CloudConnection } from '../core/cloud/cloud-connection';
import {
  brokerLabel,
  buildAccountRows,
  capRestorePending,
  enabledRules,
  fmtBalance,
  fmtPnl,
  lossStreakTone,
  protectionGapMessage,
  protectionGaps,
  todaysPnl,
  winRateLabel,
} from './home-view';
import { allTimeCards, breakInForceBegan, lockCouldBeginFrom, metricsRiskReward, monthCounts, planSourceChanged } from './widget-figures';

const cloudAccount = (overrides: Partial<CloudConnection>): CloudConnection => ({
  id: 'c-1',
  credentialId: null,
  broker: 'alpaca',
  accountNumber: 'PA1',
  title: null,
  connected: true,
  demo: true,
  independent: false,
  lockedUntil: null,
  balance: 1000,
  pnl: 10,
  currency: 'USD',
  ...overrides,
});

describe('connection rows', () => {
  it('builds service rows, then cloud rows, then one placeholder per broker without a row', () => {
    const rows = buildAccountRows(
      feed({ last_error: 'Broker monitoring is degraded. Live protection cannot be confirmed.', accounts: [
        { id: 1, name: 'APEX-1', balance: 5000, pnl: -12, login: 'tradovate/s/live', demo: true },
      ] }),
      [cloudAccount({ broker: 'snaptrade', title: 'Webull Individual 5551234', accountNumber: 'abcdef123456', currency: null })],
      true,
      [
        { login: 'tradovate/s/live', broker: 'tradovate', demo: false },
        { login: 'ninjatrader/314351a27d00f367/live', broker: 'ninjatrader', demo: false },
        { login: 'ninjatrader', broker: 'ninjatrader', demo: true },
      ],
    );
    expect(rows).toEqual([
      { broker: null, name: 'APEX-1', demo: true, balance: 5000, pnl: -12, degraded: true },
      {
        broker: 'snaptrade', name: 'abcdef123456', demo: true, balance: 1000, pnl: 10, currency: null, degraded: true,
        logoId: 'webull', label: 'Webull Individual', displayName: '5551234',
      },
      // Named by its broker: no part of the login's key reaches the screen.
      { broker: 'ninjatrader', name: 'NinjaTrader account', demo: false, balance: null, pnl: null, degraded: true },
    ]);
  });

  it.each([
    [null, 'Tradovate'],
    ['tradovate-demo', 'Tradovate demo'],
    ['ninjatrader', 'NinjaTrader'],
    ['acme', 'acme'],
  ])('names the broker %s %s', (broker, label) => {
    expect(brokerLabel(broker)).toBe(label);
  });
});

describe('money on the dashboard', () => {
  it.each<[string, string, string]>([
    ['balance in dollars by default', fmtBalance(1234.5), '$1,234.50'],
    ['balance in euros', fmtBalance(1234.5, 'EUR'), '€1,234.50'],
    ['balance in yen keeps its own decimals', fmtBalance(1234, 'JPY'), '¥1,234'],
    ['balance without a currency', fmtBalance(1234.5, null), '1,234.50'],
    ['missing balance', fmtBalance(null), '—'],
    ['result in dollars', fmtPnl(-12), '-$12.00'],
    ['result of zero', fmtPnl(0), '+$0.00'],
    ['result in euros', fmtPnl(3.5, 'EUR'), '+€3.50'],
    ['result in yen with two decimals', fmtPnl(-3, 'JPY'), '-¥3.00'],
    ['result without a currency', fmtPnl(1500, null), '+1,500.00'],
    ['missing result', fmtPnl(undefined), '—'],
  ])('%s', (_case, actual, expected) => {
    expect(actual).toBe(expected);
  });

  it("adds only the dollar cloud accounts to today's result", () => {
    expect(todaysPnl(feed({ pnl: 100 }), [cloudAccount({ pnl: -20 }), cloudAccount({ pnl: 500, currency: 'EUR' }), cloudAccount({ pnl: null })])).toBe(80);
    expect(todaysPnl(null, [])).toBe(0);
  });
});

describe('figures and banners', () => {
  it.each<[number, number | null, string]>([
    [2, null, 'amber'],
    [3, 3, 'red'],
    [1, null, 'neutral'],
    [2, 5, 'amber'],
  ])('%d losses against a limit of %s read %s', (losses, max, tone) => {
    expect(lossStreakTone(losses, max)).toBe(tone);
  });

  it('shows a win rate only once there are round trips', () => {
    expect(winRateLabel(feed({ win_rate: 0.5, round_trips: 0 }))).toBe('—');
    expect(winRateLabel(feed({ win_rate: 0.5, round_trips: 4 }))).toBe('50%');
    expect(winRateLabel(null)).toBe('—');
  });

  const group = (overrides: object) => ({ group: 'tradovate', breach_locked: false, schedule_locked: false, cloud_locked: false, accounts_capped: false, release_at: null, ...overrides });
  const status = (brokers: object[], extra: object = {}) => ({ brokers, ...extra }) as unknown as DaemonStatus;

  it('takes release times only from breach locks that name one', () => {
    expect(breachReleaseTimes(status([group({ breach_locked: true, release_at: 200 }), group({ breach_locked: true, release_at: 0 }), group({ release_at: 50 })]))).toEqual([200]);
  });

  it('waits to restore caps only while no lock holds the group', () => {
    expect(capRestorePending(status([group({ accounts_capped: true })]))).toBe(true);
    expect(capRestorePending(status([group({ accounts_capped: true, cloud_locked: true })]))).toBe(false);
    expect(capRestorePending(null)).toBe(false);
  });

  it.each<[object, string]>([
    [{ accessibility_enabled: false }, "Your app shield is off — a trading lock can't fully block your broker until you turn it on."],
    [{ accessibility_enabled: false, vpn_consented: false }, "Your app shield and network blocking are off — a trading lock can't fully block your broker until you turn them on."],
    [{ accessibility_enabled: false, vpn_consented: false, device_admin_active: false },
      "Your app shield, network blocking, and uninstall protection are off — a trading lock can't fully block your broker until you turn them on."],
  ])('names the missing layers %j', (fields, message) => {
    expect(protectionGapMessage(protectionGaps(status([], fields)))).toBe(message);
  });

  it('finds no gap on the desktop, whose service never sends the layers', () => {
    expect(protectionGaps(status([]))).toEqual([]);
  });
});

describe('enabled rules', () => {
  it('lists the limits above 0 in order, whatever the active flag says', () => {
    const rules = {
      active: false, loss_limit: 1500, profit_target: 0, weekly_loss_limit: null, weekly_profit_target: 3000, max_trades: 6,
      max_contracts: null, max_contracts_symbol: 2, max_open_positions: null, max_consecutive_losses: 3, psi_below: 40,
      cooldown_minutes: 15, time_windows: [{ days: 1, start_min: 0, end_min: 60 }, { days: 2, start_min: 0, end_min: 60 }],
    } as unknown as RuleConfig;
    expect(enabledRules(rules)).toEqual([
      { label: 'Daily loss limit', value: '$1,500' },
      { label: 'Weekly profit target', value: '$3,000' },
      { label: 'Max daily trades', value: '6' },
      { label: 'Max per symbol', value: '2' },
      { label: 'Max consecutive losses', value: '3' },
      { label: 'Discipline guard (PSI)', value: '< 40' },
      { label: 'Revenge cooldown', value: '15 min' },
      { label: 'Time restrictions', value: '2 windows' },
    ]);
    expect(enabledRules(null)).toEqual([]);
  });
});

describe('home widget figures', () => {
  const metrics = { netPnl: 0, winRate: 61.25, totalTrades: 80, avgWin: 300, avgLoss: -150 };

  it('writes the five all-time cards, dashes before any figures', () => {
    expect(allTimeCards(metrics).map((card) => `${card.value}/${card.tone}`)).toEqual(['+$0.00/green', '80/neutral', '0/neutral', '61.3%/neutral', '2.0:1/neutral']);
    expect(allTimeCards({ ...metrics, netPnl: -5, maxConsecutiveLosses: 4 }).slice(0, 3).map((card) => card.value)).toEqual(['-$5.00', '80', '4']);
    expect(allTimeCards(null).map((card) => card.value)).toEqual(['—', '—', '—', '—', '—']);
  });

  it.each<[object, number]>([
    [{ avgWin: 300, avgLoss: -150 }, 2],
    [{ avgWin: 300, avgLoss: 0 }, 0],
    [{ avgWin: 300, avgLoss: -150, riskReward: 1.4 }, 1.4],
  ])('risk/reward of %j is %d', (figures, ratio) => {
    expect(metricsRiskReward({ ...metrics, ...figures })).toBe(ratio);
  });

  it("counts only this month's days", () => {
    const insight = {
      date: '2026-04-15',
      insight: '',
      metrics: {
        windowDays: 30,
        breachLocks: 5,
        manualBlocks: 5,
        trading: null,
        days: [
          { date: '2026-03-31', breaches: 4, manualBlocks: 2 },
          { date: '2026-04-02', breaches: 1, manualBlocks: 0 },
          { date: '2026-04-09', breaches: 0, manualBlocks: 3 },
        ],
        disciplineStreakDays: 6,
      },
    };
    const april15 = new Date('2026-04-15T12:00:00Z');
    expect(monthCounts(insight, april15, null)).toEqual({ breaches: 1, selfStops: 3, streak: 6 });
    expect(monthCounts({ metrics: null }, april15, null)).toEqual({ breaches: 0, selfStops: 0, streak: 0 });
    // A rule break locked in force today counts, and ends the streak, before the insight has it.
    expect(monthCounts(insight, april15, april15)).toEqual({ breaches: 2, selfStops: 3, streak: 0 });
    expect(monthCounts(null, april15, april15)).toEqual({ breaches: 1, selfStops: 0, streak: 0 });
    const april2 = new Date('2026-04-02T12:00:00Z');
    expect(monthCounts(insight, april2, april2).breaches).toBe(1);
  });

  // A weekly lock outlives its day: read on a later day, its break is the one its own day holds.
  it.each([
    ['a lock of an earlier day this month, which that day holds', '2026-04-02T14:00:00Z', 1],
    ['a lock of the last day of the last month', '2026-03-31T21:00:00Z', 1],
    ['a lock of an earlier day its day does not hold', '2026-04-09T14:00:00Z', 1],
    ['a lock of today, which today does not hold yet', '2026-04-15T09:00:00Z', 2],
  ])('counts %s once', (_, began, breaches) => {
    const insight = {
      metrics: { days: [{ date: '2026-03-31', breaches: 4 }, { date: '2026-04-02', breaches: 1 }, { date: '2026-04-09', breaches: 0 }] },
    } as never;
    const counts = monthCounts(insight, new Date('2026-04-15T12:00:00Z'), new Date(began));
    expect(counts).toEqual({ breaches, selfStops: 0, streak: 0 });
  });

  // No layer dates a lock's start: its break is the latest the insight counts since the lock could
  // have begun, else it is taken as begun now. Wednesday 2026-04-15; a daily lock releases at 21:00 UTC.
  it.each([
    ["a weekly lock of Monday, whose day the insight holds", 'weekly_loss', '2026-04-17T21:00:00Z', [['2026-04-13', 1]], '2026-04-13', 1],
    ["a weekly lock the insight does not hold yet", 'weekly_loss', '2026-04-17T21:00:00Z', [['2026-04-09', 1]], '2026-04-15', 2],
    ["today's daily lock after yesterday's, which the insight holds", 'daily_loss', '2026-04-15T21:00:00Z', [['2026-04-14', 1]], '2026-04-15', 2],
    ["today's daily lock, which the insight holds", 'daily_loss', '2026-04-15T21:00:00Z', [['2026-04-14', 1], ['2026-04-15', 1]], '2026-04-15', 2],
    ['a lock with no release', 'daily_loss', null, [['2026-04-13', 1]], '2026-04-15', 2],
  ])('dates %s', (_, reason, until, days, began, breaches) => {
    const now = new Date('2026-04-15T12:00:00Z');
    const insight = { metrics: { days: days.map(([date, count]) => ({ date, breaches: count, manualBlocks: 0 })) } } as never;
    const start = breakInForceBegan(insight, lockCouldBeginFrom(reason, until === null ? null : Date.parse(until)), now);
    expect(start.toISOString().slice(0, 10)).toBe(began);
    expect(monthCounts(insight, now, start).breaches).toBe(breaches);
  });

  it('notices new closed trades only when both sides name a different history version', () => {
    const plan = (sourceVersion?: string) => ({ sourceVersion }) as never;
    expect(planSourceChanged(plan('v1'), plan('v2'))).toBe(true);
    expect(planSourceChanged(plan('v1'), plan('v1'))).toBe(false);
    expect(planSourceChanged(plan('v1'), plan(undefined))).toBe(false);
    expect(planSourceChanged(null, plan('v2'))).toBe(false);
  });
});
