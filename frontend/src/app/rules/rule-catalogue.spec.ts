import { describe, expect, it } from 'vitest';
import { PLAN_RULE_IDS, RULE_CATEGORIES, RULE_DEFINITIONS, RULE_PRESETS, clampRuleValue, findRule, rulesIn } from './rule-catalogue';
import { confirmBody, minusFromClose, money, openEnd, ordinal, presetBody, releaseInfo } from './rule-explanations';
import { RULE_IDS } from './rule-model';

const rule = (id: string) => findRule(id)!;

describe('rule catalogue', () => {
  it('holds the seventeen rules with their kinds, defaults and bounds', () => {
    expect(RULE_DEFINITIONS.map((d) => [d.id, d.category, d.configType, d.configValue, d.configMin, d.configMax])).toEqual([
      ['max_daily_loss', 'drawdown', 'currency', 500, 50, 10000],
      ['daily_profit_target', 'drawdown', 'currency', 500, 50, 10000],
      ['weekly_loss', 'drawdown', 'currency', 1500, 250, 15000],
      ['weekly_profit_target', 'drawdown', 'currency', 2500, 250, 50000],
      ['max_contracts', 'position', 'number', 5, 1, 50],
      ['max_contracts_symbol', 'position', 'number', 3, 1, 20],
      ['max_open_positions', 'position', 'number', 3, 1, 10],
      ['trading_hours', 'time', 'select', 1, null, null],
      ['avoid_open', 'time', 'minutes', 5, 1, 30],
      ['avoid_close', 'time', 'minutes', 15, 5, 60],
      ['block_premarket', 'time', 'none', 0, null, null],
      ['block_lunch', 'time', 'none', 0, null, null],
      ['block_friday_afternoon', 'time', 'none', 0, null, null],
      ['max_trades', 'behavior', 'number', 10, 1, 50],
      ['max_losses', 'behavior', 'number', 3, 1, 10],
      ['psi_guard', 'behavior', 'number', 40, 10, 90],
      ['cooldown', 'behavior', 'minutes', 10, 1, 60],
    ]);
    expect(new Set(RULE_DEFINITIONS.map((d) => d.id))).toEqual(new Set(RULE_IDS));
    expect(rule('trading_hours').configOptions?.map((option) => option.label)).toEqual([
      '9:30 AM - 4:00 PM',
      '9:30 AM - 12:00 PM',
      '9:30 AM - 11:00 AM',
      '12:00 PM - 4:00 PM',
      '6:00 PM - 9:30 AM (Overnight)',
    ]);
    expect(RULE_CATEGORIES.flatMap((category) => rulesIn(category.id))).toHaveLength(17);
    expect(PLAN_RULE_IDS).toEqual(['max_trades', 'max_losses', 'cooldown', 'max_daily_loss', 'daily_profit_target']);
  });

  it.each([
    ['max_daily_loss', 20_000, 10_000],
    ['max_daily_loss', 0, 50],
    ['max_daily_loss', 123.45, 123.45],
    ['trading_hours', 9, 9],
    ['psi_guard', 5, 10],
  ])('clamps %s at %d to %d without rounding', (id, value, expected) => {
    expect(clampRuleValue(rule(id), value)).toBe(expected);
  });

  it('lets the moderate preset switch the trade limit, both weekly rules, the symbol limit and every time rule off', () => {
    const moderate = RULE_PRESETS.find((preset) => preset.id === 'moderate')!;
    const off = RULE_DEFINITIONS.filter((d) => !(d.id in moderate.values)).map((d) => d.id);
    expect(off).toEqual([
      'weekly_loss',
      'weekly_profit_target',
      'max_contracts_symbol',
      'trading_hours',
      'avoid_open',
      'avoid_close',
      'block_premarket',
      'block_lunch',
      'block_friday_afternoon',
      'max_trades',
    ]);
  });
});

describe('rule explanations', () => {
  it.each([
    [1, '1st'], [2, '2nd'], [3, '3rd'], [4, '4th'], [11, '11th'], [12, '12th'], [13, '13th'],
    [21, '21st'], [22, '22nd'], [101, '101st'], [111, '111th'],
  ])('ordinal %d', (n, expected) => expect(ordinal(n)).toBe(expected));

  it.each([
    [1500, '$1,500'],
    [1499.6, '$1,500'],
    [50, '$50'],
  ])('money %d', (n, expected) => expect(money(n)).toBe(expected));

  it.each([
    [minusFromClose, 15, '3:45 PM'],
    [minusFromClose, 60, '3:00 PM'],
    [openEnd, 5, '9:35 AM'],
    [openEnd, 30, '10:00 AM'],
    [openEnd, 150, '12:00 PM'],
  ])('%o at %d', (format, n, expected) => expect(format(n)).toBe(expected));

  it.each([
    ['cooldown', 1, 'that broker is locked for 1 minute, then opens again on its own', 'until about 10:01 — roughly 1 minute — and'],
    ['cooldown', 60, 'that broker is locked for 60 minutes, then opens again on its own', 'until about 10:00+ — roughly 60 minutes — and'],
    ['avoid_open', 5, 'every account is locked for the first 5 minutes after the open and opens again on its own after that', 'from 9:30 AM until 9:35 AM ET'],
    ['avoid_close', 15, 'every account is locked for the last 15 minutes before the close and opens again at 4:00 PM ET', 'accounts lock at 3:45 PM ET'],
    ['max_trades', 11, 'that broker stays locked for the rest of the day.', 'your 11th trade of the day'],
    ['max_open_positions', 2, 'only support can lift it. This is on purpose', 'opening your 2nd position'],
    ['weekly_loss', 1500, 'that broker stays locked for the rest of the week.', 'with a $1,500 weekly loss limit, the moment that broker is down $1,500 for the week'],
    ['daily_profit_target', 250.4, 'rest of the day', 'with a $250 daily goal'],
    ['psi_guard', 40, 'rest of the day', "if that broker's discipline score drops to 40, it locks"],
  ])('%s at %d', (id, n, release, example) => {
    const info = releaseInfo(rule(id), n);
    expect(info.release).toContain(release);
    expect(info.example).toContain(example);
  });

  it('gives every rule a release and an example', () => {
    for (const definition of RULE_DEFINITIONS) {
      const info = releaseInfo(definition, definition.configValue);
      expect(info.release.length, definition.id).toBeGreaterThan(20);
      expect(info.example, definition.id).toMatch(/^Example: /);
    }
  });

  it('builds the confirmation bodies: clock rules lock every broker, the others the one broken at', () => {
    expect(confirmBody(rule('block_lunch'), 0)).toBe(
      "When you break this rule, Velbrook locks every account on every broker you've connected — it's a clock rule, so it " +
        'applies to all of them. Once it locks, every account is locked over lunch and opens again on its own at 1:00 PM ET. ' +
        'Example: accounts lock from 11:30 AM to 1:00 PM ET and open again by themselves at 1:00 PM.',
    );
    expect(confirmBody(rule('max_losses'), 3)).toBe(
      'When you break this rule, Velbrook locks every account you hold at that broker — not just the one that broke it. ' +
        'Your accounts at your other brokers keep trading. Once it locks, that broker stays locked for the rest of the day. ' +
        "You can't trade it, turn the rule off, or unlock early — only support can lift it. This is on purpose, so you " +
        "can't change your mind in the heat of the moment. Example: with a 3-loss limit, 3 losing trades in a row lock that broker until tomorrow.",
    );
    expect(presetBody(RULE_PRESETS[2])).toMatch(/^The Aggressive preset turns on several rules at once\. Break any one/);
    expect(presetBody(RULE_PRESETS[2])).toMatch(/every account at that broker locks until tomorrow\.$/);
  });
});
