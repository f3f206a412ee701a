import { describe, expect, it } from 'vitest';
import { clampScore, disciplineScore, focusForPillars, formatDollars, pillarScores, roundHalfUp } from './discipline-score';
import { DisciplineMetrics, LossReaction } from './insights-records';

const metrics = (over: Partial<DisciplineMetrics> = {}): DisciplineMetrics => ({
  disciplineStreakDays: 30,
  windowDays: 30,
  breachLocks: 0,
  manualBlocks: 0,
  trading: null,
  days: [],
  ...over,
});
const reaction = (over: Partial<LossReaction> = {}): LossReaction => ({
  medianWaitMin: null,
  prevMedianWaitMin: null,
  under5AvgPnl: null,
  over15AvgPnl: null,
  buckets: [],
  reentries: [],
  ...over,
});

describe('rounding', () => {
  it.each([
    [2.5, 3],
    [-2.5, -2],
    [2.4999, 2],
    [-0.4, 0],
  ])('roundHalfUp(%s) is %s', (x, expected) => expect(roundHalfUp(x)).toBe(expected));

  it.each([
    [-5, 0],
    [100.4, 100],
    [100.5, 100],
    [-0.5, 0],
    [54.5, 55],
  ])('clampScore(%s) is %s: rounded first, then held to 0..100', (x, expected) => expect(clampScore(x)).toBe(expected));
});

describe('disciplineScore', () => {
  it.each([
    ['no metrics', null, 100],
    ['a full clean window', metrics(), 100],
    ['one breach lock', metrics({ breachLocks: 1 }), 90],
    ['three breach locks (breach part floors at 0)', metrics({ breachLocks: 3 }), 75],
    ['7 of 30 days, 2 breaches, 1 tilt trip', metrics({ disciplineStreakDays: 7, breachLocks: 2, trading: { tiltTrips: 1 } }), 29],
    ['a streak longer than the window counts as the window', metrics({ disciplineStreakDays: 90, trading: { tiltTrips: 4 } }), 85],
    ['trading figures without tilt trips', metrics({ disciplineStreakDays: 0, trading: { sizeEscalation: 2 } }), 40],
  ])('%s', (_name, input, expected) => expect(disciplineScore(input)).toBe(expected));
});

describe('pillarScores', () => {
  const byKey = (m: DisciplineMetrics | null, r: LossReaction | null) =>
    Object.fromEntries(pillarScores(m, r).map((pillar) => [pillar.key, pillar]));

  it('keeps the fixed order and leaves every pillar unscored without data', () => {
    const pillars = pillarScores(null, null);
    expect(pillars.map((p) => [p.key, p.label, p.score, p.stat])).toEqual([
      ['rules', 'Followed rules', null, 'We need more days to show this'],
      ['afterLoss', 'Waited after a loss', null, 'No trades after a loss yet'],
      ['sizing', 'Kept trade size steady', null, 'We need more trades to show this'],
      ['exits', 'Did not hold losses too long', null, 'We need more trades to show this'],
      ['pacing', 'Did not trade too fast', null, 'No trades today'],
    ]);
  });

  it.each([
    ['full streak, 3 breaches', metrics({ breachLocks: 3 }), 60, '3 rule breaks · 30 days in a row · 0 times you stopped'],
    ['one of each', metrics({ disciplineStreakDays: 15, breachLocks: 1, manualBlocks: 1 }), 55, '1 rule break · 15 days in a row · 1 time you stopped'],
  ])('rules pillar: %s', (_name, m, score, stat) => {
    expect(byKey(m, null)['rules']).toMatchObject({ score, stat, delta: null });
  });

  it.each([
    ['7.5 min and 2 tilt trips', 7.5, null, 2, 55, null, 'Usually waited 8 min · 2 rushed trades'],
    ['15 min or more caps the wait part', 40, 7.5, 0, 100, 35, 'Usually waited 40 min · 0 rushed trades'],
    ['a reaction without a median', null, 9, 1, null, null, 'Usually waited — · 1 rushed trade'],
  ])('afterLoss pillar: %s', (_name, median, previous, tilt, score, delta, stat) => {
    const m = metrics({ trading: { tiltTrips: tilt } });
    expect(byKey(m, reaction({ medianWaitMin: median, prevMedianWaitMin: previous }))['afterLoss']).toMatchObject({ score, delta, stat });
  });

  it.each([
    ['sizing', { sizeEscalation: 0.8 }, 100, 'Trade size was 0.8× after a loss'],
    ['sizing', { sizeEscalation: 1.5 }, 50, 'Trade size was 1.5× after a loss'],
    ['sizing', { sizeEscalation: 2.5 }, 0, 'Trade size was 2.5× after a loss'],
    ['exits', { dispositionRatio: 3 }, 0, 'Losing trades stayed open 3.0× longer'],
    ['pacing', { overtradeRatio: 1.25 }, 80, 'Traded 1.3× faster than usual'],
  ])('%s pillar from %o', (key, trading, score, stat) => {
    expect(byKey(metrics({ trading }), null)[key]).toMatchObject({ score, stat });
  });
});

describe('focusForPillars', () => {
  const withScores = (scores: Record<string, number | null>) =>
    pillarScores(null, null).map((pillar) => ({ ...pillar, score: scores[pillar.key] ?? null }));

  it.each([
    ['no scored pillar', {}, 'Build your discipline baseline', null, null],
    ['after-loss weakest', { rules: 90, afterLoss: 30 }, 'Pause longer after a loss', 'Arm 15-minute cooldown', 'cooldown'],
    ['sizing and exits tied: the earlier pillar wins', { sizing: 40, exits: 40, pacing: 80 }, 'Keep size steady after a loss', 'Cap contracts', 'max_contracts'],
    ['pacing weakest', { rules: 50, pacing: 10 }, 'Slow your trading pace', 'Cap daily trades', 'max_trades'],
    ['rules weakest', { rules: 0, exits: 0 }, 'Protect your discipline streak', 'Review loss limit', 'max_losses'],
    ['exits weakest has no action', { exits: 5, rules: 70 }, 'Let your exit rule make the decision', null, null],
  ])('%s', (_name, scores, title, action, rule) => {
    expect(focusForPillars(withScores(scores))).toEqual({ title, action, rule });
  });

  it('gives the baseline focus for no metrics and no loss reaction', () => {
    expect(focusForPillars(pillarScores(null, null)).action).toBeNull();
  });
});

describe('formatDollars', () => {
  it.each([
    [1234.5, '$1,235'],
    [-1234.5, '−$1,235'],
    [-0.4, '−$0'],
    [999.5, '$1,000'],
    [0, '$0'],
    [1_000_000, '$1,000,000'],
  ])('%s reads %s', (x, text) => expect(formatDollars(x)).toBe(text));
});
