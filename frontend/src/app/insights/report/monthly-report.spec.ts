import { describe, expect, it } from 'vitest';
import { DEFAULT_SHARE_CHOICES, MonthlyReport, ShareChoices, currentUtcMonth, reportMoney, sharePreview, validMonth } from './monthly-report';

const REPORT: MonthlyReport = {
  id: 'r-1',
  month: '2026-05',
  facts: { ruleLocks: 3, selfStops: 2, rulesHeldSessions: 14, blockedAccessAttempts: 1 },
  percentages: { cleanSessionRate: 0, cleanSessions: 0, tradingSessions: 9 },
  estimates: [
    { currency: 'USD', low: 1234.5, high: 2000, method: 'm', limitations: 'l', evidenceCount: 4 },
    { currency: 'EUR', low: 10, high: 20.4, method: 'm', limitations: 'l', evidenceCount: 1 },
  ],
  period: { start: '2026-05-01', end: '2026-05-31' },
  disclosure: 'd',
  rules: [
    { id: 'max_trades', value: 5 },
    { id: 'something_new', value: 2 },
  ],
};
const ALL: ShareChoices = { rules: true, evidence: true, percentages: true, dollars: true, name: true, referral: true };

describe('monthly report preview', () => {
  it('shows the chosen items in their fixed order with their texts', () => {
    expect(sharePreview(REPORT, ALL, false).map((item) => [item.label, item.value])).toEqual([
      ['My trading rules', 'Maximum trades each day: 5 - Protection rule: 2'],
      ['What my protection did', '3 rule stops - 2 times I stopped - 14 clean trading days - 1 blocked opening'],
      ['Clean trading days', '0% (0 of 9 trading days)'],
      ['Estimated money protected', '$1,235-$2,000 USD - €10-€20 EUR'],
      ['My name', 'Your name will be added only when you create the private link.'],
      ['My Velbrook link', 'Your personal Velbrook link will be added only when you create the private link.'],
    ]);
  });

  it.each([
    ['nothing chosen', DEFAULT_SHARE_CHOICES, REPORT, false, []],
    ['no report', ALL, null, false, []],
    ['a link made', { ...DEFAULT_SHARE_CHOICES, name: true, referral: true }, REPORT, true, [
      'Included in the private link. This preview does not reveal it.',
      'Included in the private link. This preview does not reveal it.',
    ]],
    ['no rules, no estimate, too few days', { ...DEFAULT_SHARE_CHOICES, rules: true, dollars: true, percentages: true },
      { ...REPORT, rules: [], estimates: [], percentages: { cleanSessionRate: null, cleanSessions: 0, tradingSessions: 1 } }, false, [
        'No trading rules are available for this report.',
        'Not enough trading days yet.',
        'No money estimate is available yet.',
      ]],
  ])('%s', (_, choices, report, hasLink, values) => {
    expect(sharePreview(report as MonthlyReport | null, choices, hasLink).map((item) => item.value)).toEqual(values);
  });

  it.each([
    ['2025-02', true],
    ['2025-12', true],
    ['2025-13', false],
    ['2025-00', false],
    ['25-02', false],
    ['2025-2', false],
    [null, false],
  ])('month %j valid: %s', (month, valid) => {
    expect(validMonth(month)).toBe(valid);
  });

  it('starts on the current month in UTC and rounds money to whole units', () => {
    expect(currentUtcMonth(new Date('2026-03-01T02:00:00Z'))).toBe('2026-03');
    expect(reportMoney(1234.5, 'USD')).toBe('$1,235');
  });
});
