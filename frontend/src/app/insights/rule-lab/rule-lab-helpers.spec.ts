import { describe, expect, it } from 'vitest';
import { historyNeeds, pastRunLines, saferRuleName } from './challenge-texts';
import { brokerName, changeHeading, estimateText, scopeLine, valueText } from './recommendation-texts';
import { acceptedLimit, curvePath, dayAfter, impactLabel, money, ruleLabLabel, testBlocker, testRange } from './rule-lab-helpers';

describe('rule lab', () => {
  it.each([
    ['2025-03-31T22:00:00Z', { from: '2024-12-31', to: '2025-03-31' }],
    ['2024-03-01T00:30:00+02:00', { from: '2023-12-01', to: '2024-02-29' }],
    [undefined, { from: '', to: '' }],
    ['not a time', { from: '', to: '' }],
  ])('the range before %s', (lastTradeAt, range) => expect(testRange(lastTradeAt)).toEqual(range));

  it.each([
    [{ sources: 0, rules: 0, from: '', to: '' }, 'No account has trades to test yet.'],
    [{ sources: 1, rules: 0, from: '2025-01-01', to: '2025-03-31' }, 'No rule can be tested on your trades yet.'],
    [{ sources: 1, rules: 2, from: '', to: '2025-03-31' }, 'Choose the From and To dates to test.'],
    [{ sources: 1, rules: 2, from: '2025-01-01', to: '' }, 'Choose the From and To dates to test.'],
    [{ sources: 2, rules: 1, from: '2025-01-01', to: '2025-03-31' }, null],
  ])('a test of %o is held back by %s', (form, reason) => expect(testBlocker(form)).toBe(reason));

  it.each([
    ['2025-03-31', '2025-04-01'],
    ['2024-12-31', '2025-01-01'],
    ['2024-02-28', '2024-02-29'],
  ])('the day after %s is %s', (date, next) => expect(dayAfter(date)).toBe(next));

  it.each([
    ['5', 3, 5],
    ['2.5', 3, 2.5],
    ['0', 3, 3],
    ['-2', 4, 4],
    ['', 3, 3],
    ['  ', 3, 3],
    ['abc', 3, 3],
    ['Infinity', 3, 3],
  ])('typing %j over %s keeps %s', (typed, previous, kept) => expect(acceptedLimit(typed, previous)).toBe(kept));

  it.each([
    ['no points', [], ''],
    ['a single point at x 0', [{ pnl: 5 }], 'M 0.0 38.0'],
    ['a flat curve along y 38', [{ pnl: 7 }, { pnl: 7 }, { pnl: 7 }], 'M 0.0 38.0 L 50.0 38.0 L 100.0 38.0'],
    ['0 and 100', [{ pnl: 0 }, { pnl: 100 }], 'M 0.0 38.0 L 100.0 4.0'],
    ['a span below 1 is stretched to 1', [{ pnl: 0 }, { pnl: 0.5 }], 'M 0.0 38.0 L 100.0 21.0'],
  ])('curve of %s', (_name, points, path) => expect(curvePath(points)).toBe(path));

  it.each([
    [120, 'Estimated stopped losses'],
    [-3, 'Estimated trade-off'],
    [0, 'Estimated difference'],
  ])('impact %s is labelled %s', (impact, label) => expect(impactLabel(impact)).toBe(label));

  it.each([
    [1234.5, 'USD', '$1,234.50'],
    [-50, undefined, '-$50.00'],
    [1000, 'JPY', '¥1,000'],
    [12, 'EUR', '€12.00'],
  ])('money(%s, %s) is %s', (amount, currency, text) => expect(money(amount, currency)).toBe(text));

  it.each([
    ['max_trades', 'Maximum trades each day'],
    ['cooldown', 'Wait after a loss'],
    ['weekly_loss', ''],
    ['toString', ''],
  ])('label of %s', (id, label) => expect(ruleLabLabel(id)).toBe(label));
});

describe('plan recommendation texts', () => {
  it.each([
    ['modify', 'max_trades', 'Change Maximum trades each day'],
    ['add', 'daily_profit_target', 'Add Stop after reaching a daily goal'],
    ['remove', 'weekly_cap', 'Remove weekly_cap'],
    ['archive', 'cooldown', 'Wait after a loss'],
  ])('%s of %s reads %s', (action, ruleId, heading) => expect(changeHeading({ action, ruleId })).toBe(heading));

  it.each([
    ['tradovate', 'Tradovate'],
    ['OANDA', 'OANDA'],
    ['interactive_brokers', 'Interactive Brokers'],
    ['tasty-works', 'Tasty Works'],
    ['NinjaTrader', 'Ninjatrader'],
  ])('broker %s is named %s', (id, name) => expect(brokerName(id)).toBe(name));

  it.each([
    [{ broker: 'SnapTrade', account: 'X-1', currency: 'USD' }, 'For account X-1 (USD) on your connected broker'],
    [{ broker: 'alpaca', account: 'PA-9', currency: 'USD' }, 'For Alpaca account PA-9 (USD)'],
  ])('scope %o', (scope, line) => expect(scopeLine(scope)).toBe(line));

  it.each([
    [null, 'Not set'],
    [undefined, 'Not set'],
    [0, '0'],
    [3, '3'],
  ])('value %s reads %s', (value, text) => expect(valueText(value)).toBe(text));

  it.each([
    [null, 'USD', 'Not enough data'],
    [1234.5, 'USD', '$1,234.50'],
  ])('estimate %s %s', (amount, currency, text) => expect(estimateText(amount, currency)).toBe(text));
});

describe('challenge texts', () => {
  it.each([
    [{ eligibleTrades: 40, tradingDays: 25 }, ['We have 40 real trades and 25 trading days.', 'We need 35 more real trades.']],
    [{ eligibleTrades: 80, tradingDays: 1 }, ['We have 80 real trades and 1 trading day.', 'We need 19 more trading days.']],
    [{ eligibleTrades: 75, tradingDays: 20 }, ['We have 75 real trades and 20 trading days.']],
  ])('history needs for %o', (evidence, lines) => expect(historyNeeds(evidence)).toEqual(lines));

  const passed = { state: 'passed', reason: '' };
  const ended = { state: 'failed', reason: null };
  const hitLimit = { state: 'failed', reason: 'Hit the daily loss limit on day 3.' };
  it.each([
    ['one of each', [passed, ended, hitLimit], ['This past attempt met the challenge rules.', 'This past attempt ended before the target was reached.', 'Hit the daily loss limit on day 3.']],
    ['eight that ended alike', Array(8).fill(ended), ['8 past attempts ended before the target was reached.']],
    ['repeats among others, in the order first met', [hitLimit, passed, hitLimit, passed, ended],
      ['2 past attempts: Hit the daily loss limit on day 3.', '2 past attempts met the challenge rules.', 'This past attempt ended before the target was reached.']],
    ['none', [], []],
  ])('past runs: %s', (_, runs, lines) => expect(pastRunLines(runs)).toEqual(lines));

  it.each([
    ['max_daily_loss', 'Daily loss limit'],
    ['daily_profit_target', 'Daily profit stop'],
    ['psi_below', 'Protection rule'],
  ])('safer plan rule %s', (id, name) => expect(saferRuleName(id)).toBe(name));
});
