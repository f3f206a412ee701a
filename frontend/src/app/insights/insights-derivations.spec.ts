import { describe, expect, it } from 'vitest';
import {
  NO_ANALYSIS_VERDICT,
  brokerChoices,
  historyForView,
  incompleteDataWarning,
  scoreDeltaOf,
  sessionLabel,
  sessionsOf,
  verdictOf,
  withFreshEntry,
} from './insights-derivations';
import { DailyInsight, DisciplineMetrics, InsightsView } from './insights-records';
import { costReportOf } from './insights-page.state';

const metrics = (breachLocks: number): DisciplineMetrics => ({
  disciplineStreakDays: 30,
  windowDays: 30,
  breachLocks,
  manualBlocks: 0,
  trading: null,
  days: [],
});
const entry = (date: string, m: DisciplineMetrics | null = null, insight = ''): DailyInsight => ({ date, insight, metrics: m });
const view = (over: Partial<InsightsView>): InsightsView => ({
  sources: [],
  freshness: { complete: true, staleSources: 0, checkedAt: '' },
  patterns: [],
  lossReaction: null,
  history: [],
  metrics: null,
  ...over,
});
const NOW = new Date('2026-12-17T03:00:00Z');

describe('page figures', () => {
  it.each([
    [null, NO_ANALYSIS_VERDICT],
    [entry('2026-12-16', null, '   '), NO_ANALYSIS_VERDICT],
    [entry('2026-12-16', null, '  Held the line.\n'), 'Held the line.'],
  ])('verdict of %o', (daily, text) => expect(verdictOf(daily)).toBe(text));

  it.each([
    ['2026-03-07', '3/7'],
    ['2026-12-17', '12/17'],
    ['Dec 17', 'Dec 17'],
    ['2026-12', '2026-12'],
  ])('session label of %s is %s', (date, label) => expect(sessionLabel(date)).toBe(label));

  it('lists sessions oldest first, an entry without metrics scoring 100', () => {
    expect(sessionsOf([entry('2026-12-16', metrics(1)), entry('2026-12-15')])).toEqual([
      { label: '12/15', score: 100 },
      { label: '12/16', score: 90 },
    ]);
  });

  it.each([
    [[], null],
    [[entry('2026-12-16', metrics(1))], null],
    [[entry('2026-12-16', metrics(1)), entry('2026-12-15', metrics(0)), entry('2026-12-14', metrics(3))], -10],
  ])('score delta of %#', (history, delta) => expect(scoreDeltaOf(history)).toBe(delta));

  it('puts a fresh analysis first and drops the older entry of its date', () => {
    const history = [entry('2026-12-17', null, 'old'), entry('2026-12-16')];
    expect(withFreshEntry(history, entry('2026-12-17', null, 'new')).map((e) => e.insight)).toEqual(['new', '']);
  });

  it.each([
    ['bare', { tradeCount: 2, totalNetPnl: 1, findings: [] }, 2],
    ['in the envelope', { data: { tradeCount: 3, totalNetPnl: 1, findings: [] } }, 3],
  ])('takes a cost report answered %s', (_name, reply, tradeCount) => expect(costReportOf(reply)?.tradeCount).toBe(tradeCount));

  it.each([null, { data: null }, 'text'])('takes no cost report from %o', (reply) => expect(costReportOf(reply)).toBeNull());
});

describe('historyForView', () => {
  const older = [entry('2026-12-16', metrics(2), 'Tuesday'), entry('2026-12-15', metrics(0), 'Monday')];

  it.each([
    ['a broker without view metrics empties the history', { broker: 'tradovate' }, view({ history: older }), []],
    [
      'a broker with metrics gives one entry named after it',
      { broker: 'tradovate' },
      view({ history: older, metrics: metrics(1) }),
      [entry('2026-12-16', metrics(1), 'Scoped process data for tradovate.')],
    ],
    [
      'an account names the account, dated today in UTC without history',
      { broker: 'tradovate', account: 'ACC-7' },
      view({ metrics: metrics(1) }),
      [entry('2026-12-17', metrics(1), 'Scoped process data for ACC-7.')],
    ],
    ['all brokers with metrics replace the newest figures', {}, view({ history: older, metrics: metrics(1) }), [{ ...older[0], metrics: metrics(1) }, older[1]]],
    ['all brokers with metrics and no history', {}, view({ metrics: metrics(1) }), [entry('2026-12-17', metrics(1), 'Current process data.')]],
    ['all brokers without metrics keep the history', {}, view({ history: older }), older],
  ])('%s', (_name, scope, answer, expected) => expect(historyForView(answer, scope, NOW)).toEqual(expected));
});

describe('scope selector texts', () => {
  const sources = [
    { broker: 'tradovate', account: 'A1', label: 'Main', status: 'fresh' },
    { broker: 'alpaca', account: 'B1', label: 'Stocks', status: 'stale' },
    { broker: 'tradovate', account: 'A2', label: 'Eval', status: 'syncing' },
  ];

  it('offers each broker once in plain text order', () => expect(brokerChoices(sources)).toEqual(['alpaca', 'tradovate']));

  it.each([
    ['all brokers', {}, 'Data is incomplete. Stocks is stale. Eval is syncing. Missing values stay unavailable; they are not counted as zero.'],
    ['one broker', { broker: 'tradovate' }, 'Data is incomplete. Eval is syncing. Missing values stay unavailable; they are not counted as zero.'],
    [
      'a fresh account',
      { broker: 'tradovate', account: 'A1' },
      'Data is incomplete. No current broker source is available. Missing values stay unavailable; they are not counted as zero.',
    ],
  ])('names the stale sources of %s', (_name, scope, text) => expect(incompleteDataWarning(sources, scope)).toBe(text));
});
