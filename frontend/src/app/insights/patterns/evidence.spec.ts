import { describe, expect, it } from 'vitest';
import { reentryScatterChart, reentryTooltip } from '../charts/chart-style';
import { CostFinding } from '../insights-records';
import { findingRule, findingWhy, ledgerRowOpacity, ledgerSummary, lossVerdict, patternTitle, pts, waitTrend } from './evidence';

const finding = (over: Partial<CostFinding> = {}): CostFinding => ({
  label: 'Revenge re-entries',
  behavior: 'unknown',
  dollarCost: -100,
  occurrences: 3,
  confidence: 'medium',
  counterfactualPnl: 250,
  ...over,
});
const reaction = (over: object) => ({ medianWaitMin: null, prevMedianWaitMin: null, under5AvgPnl: null, over15AvgPnl: null, buckets: [], reentries: [], ...over });

describe('pattern and point texts', () => {
  it.each([
    ['revenge_reentry', 'Revenge Reentry'],
    ['overtrading', 'Overtrading'],
    ['size_after_loss_spike', 'Size After Loss Spike'],
  ])('%s is titled %s', (type, title) => expect(patternTitle(type)).toBe(title));

  it.each([
    [-14.6, '−15'],
    [8.2, '+8'],
    [0, '+0'],
    [-0.4, '−0'],
    [2.5, '+3'],
  ])('pts(%s) is %s', (x, text) => expect(pts(x)).toBe(text));
});

describe('loss reaction', () => {
  it.each([
    [4, 9, { worse: true, text: '▼ median wait 9 → 4 min' }],
    [12, 9, { worse: false, text: '▲ median wait 9 → 12 min' }],
    [9, 9, null],
    [9, null, null],
  ])('median %s after %s gives %o', (current, previous, expected) => {
    expect(waitTrend(reaction({ medianWaitMin: current, prevMedianWaitMin: previous }))).toEqual(expected);
  });

  it.each([
    [-14.6, 8.2, 'Waiting past 15 minutes averaged +8; inside 5 minutes averaged −15. A cooldown converts your worst trades into a walk.'],
    [8.2, 8.2, null],
    [9, 8.2, null],
    [null, 8.2, null],
  ])('quick %s against patient %s', (quick, patient, verdict) => {
    expect(lossVerdict(reaction({ under5AvgPnl: quick, over15AvgPnl: patient }))).toBe(verdict);
  });

  it('draws a re-entry after 240 minutes at 90 and says so in its tooltip', () => {
    const spec = reentryScatterChart([{ waitMin: 240, pnl: -12 }, { waitMin: 3, pnl: 0 }], false);
    const [costYou, paidOff] = spec.config.data.datasets;
    expect([costYou.label, costYou.data, paidOff.label, paidOff.data]).toEqual(['Cost you', [{ x: 90, y: -12 }], 'Paid off', [{ x: 3, y: 0 }]]);
    expect([reentryTooltip(90, -12), reentryTooltip(3, 0), reentryTooltip(20, 7)]).toEqual([
      'waited 90 min — -12 pts',
      'waited 3 min — 0 pts',
      'waited 20 min — +7 pts',
    ]);
  });
});

describe('cost ledger', () => {
  it.each([
    [{ suggestedRuleId: 'consecutive_loss_limit' }, 'max_losses'],
    [{ suggestedRuleId: 'max_trades_per_day', behavior: 'revenge_reentry' }, 'max_trades'],
    [{ suggestedRuleId: 'something_new', behavior: 'oversized_trades' }, 'max_contracts'],
    [{ behavior: 'tilt_window' }, 'max_losses'],
    [{ suggestedRuleId: 'toString', behavior: 'constructor' }, null],
    [{ suggestedRuleId: 'unknown', behavior: 'unknown' }, null],
  ])('%o arms %s', (over, rule) => expect(findingRule(finding(over))).toBe(rule));

  it.each([
    ['both averages', { inBucketAvg: -42.5, normalAvg: 18 }, 'These averaged −$43 — your other trades averaged $18.'],
    ['only one average', { inBucketAvg: -10, normalAvg: null }, 'These averaged −$10 — your other trades averaged $0.'],
    ['both averages 0', { inBucketAvg: 0, normalAvg: 0 }, 'Without these, your period would read $250.'],
    ['no comparison', undefined, 'Without these, your period would read $250.'],
  ])('why text with %s', (_name, baselineComparison, text) => {
    expect(findingWhy(finding({ baselineComparison }))).toBe(text);
  });

  it.each([
    [0, 1],
    [1, 0.75],
    [3, 0.25],
    [4, 0.25],
    [9, 0.25],
  ])('row %s is drawn at opacity %s', (position, opacity) => expect(ledgerRowOpacity(position)).toBe(opacity));

  it('sums the findings and reads the month without them', () => {
    const report = { tradeCount: 40, totalNetPnl: -500, findings: [finding({ dollarCost: -120 }), finding({ dollarCost: -80 })] };
    expect(ledgerSummary(report)).toEqual({ total: '−$200', actual: '−$500', without: '−$300', worth: '$200' });
  });
});
