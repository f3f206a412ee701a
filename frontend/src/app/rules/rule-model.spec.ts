import { describe, expect, it } from 'vitest';
import { RuleConfig, TimeWindow } from '../core/daemon/daemon-protocol';
import {
  RULE_IDS,
  RuleId,
  UiRule,
  blockedMinuteSet,
  fromDaemonRules,
  sessionBlockWindows,
  splitTimeWindows,
  stricterMerge,
  toDaemonRules,
} from './rule-model';

const on = (rule_id: RuleId, value: number): UiRule => ({ rule_id, enabled: true, value });
const w = (days: number, start_min: number, end_min: number): TimeWindow => ({ days, start_min, end_min });
const ruleOf = (rules: UiRule[], id: RuleId) => rules.find((rule) => rule.rule_id === id)!;
const enabledRules = (rules: UiRule[]) =>
  Object.fromEntries(rules.filter((rule) => rule.enabled).map((rule) => [rule.rule_id, rule.value]));

const NO_RULES: RuleConfig = toDaemonRules([]);
const config = (overrides: Partial<RuleConfig>): RuleConfig => ({ ...NO_RULES, ...overrides });

describe('toDaemonRules / fromDaemonRules', () => {
  it('builds the members in the service order with every limit off when nothing is enabled', () => {
    expect(Object.keys(NO_RULES)).toEqual([
      'active',
      'breach_action',
      'loss_limit',
      'profit_target',
      'max_trades',
      'max_contracts',
      'max_contracts_symbol',
      'max_open_positions',
      'weekly_loss_limit',
      'weekly_profit_target',
      'max_consecutive_losses',
      'psi_below',
      'cooldown_minutes',
      'time_windows',
    ]);
    expect(NO_RULES.active).toBe(false);
    expect(NO_RULES.breach_action).toBe('wait_until_flat');
    expect(NO_RULES.time_windows).toEqual([]);
    expect(Object.values(NO_RULES).filter((value) => value === null)).toHaveLength(11);
  });

  // Each rule alone, as the service receives it and as it reads back.
  const single: Array<[RuleId, number, Partial<RuleConfig>]> = [
    ['max_daily_loss', 500, { loss_limit: 500 }],
    ['daily_profit_target', 750.5, { profit_target: 750.5 }],
    ['max_trades', 6, { max_trades: 6 }],
    ['max_contracts', 4, { max_contracts: 4 }],
    ['max_contracts_symbol', 2, { max_contracts_symbol: 2 }],
    ['max_open_positions', 3, { max_open_positions: 3 }],
    ['weekly_loss', 1500, { weekly_loss_limit: 1500 }],
    ['weekly_profit_target', 2500, { weekly_profit_target: 2500 }],
    ['max_losses', 3, { max_consecutive_losses: 3 }],
    ['psi_guard', 45, { psi_below: 45 }],
    ['cooldown', 15, { cooldown_minutes: 15 }],
    ['trading_hours', 1, { time_windows: [w(31, 0, 570), w(31, 960, 1440), w(96, 0, 1440)] }],
    ['trading_hours', 2, { time_windows: [w(31, 0, 570), w(31, 720, 1440), w(96, 0, 1440)] }],
    ['trading_hours', 3, { time_windows: [w(31, 0, 570), w(31, 660, 1440), w(96, 0, 1440)] }],
    ['trading_hours', 4, { time_windows: [w(31, 0, 720), w(31, 960, 1440), w(96, 0, 1440)] }],
    ['trading_hours', 5, { time_windows: [w(1, 0, 1080), w(30, 570, 1080), w(32, 570, 1440), w(64, 0, 1440)] }],
    ['avoid_open', 5, { time_windows: [w(31, 570, 575)] }],
    ['avoid_close', 15, { time_windows: [w(31, 945, 960)] }],
    ['block_premarket', 1, { time_windows: [w(31, 0, 570)] }],
    ['block_lunch', 1, { time_windows: [w(31, 690, 780)] }],
    ['block_friday_afternoon', 1, { time_windows: [w(16, 840, 1440)] }],
  ];

  it.each(single)('%s %d converts and reads back unchanged', (id, value, expected) => {
    const rules = toDaemonRules([on(id, value)]);
    expect(rules).toEqual(config({ active: true, ...expected }));
    const back = fromDaemonRules(rules);
    expect(back.map((rule) => rule.rule_id)).toEqual([...RULE_IDS]);
    expect(enabledRules(back)).toEqual({ [id]: value });
  });

  it('round-trips every rule enabled at once', () => {
    const limits = single.slice(0, 11).map(([id, value]) => on(id, value));
    const timeRules = [on('trading_hours', 2), on('avoid_close', 10), on('block_lunch', 1), on('block_friday_afternoon', 1)];
    const back = fromDaemonRules(toDaemonRules([...limits, ...timeRules], 'close_then_block'));
    expect(enabledRules(back)).toEqual(enabledRules([...limits, ...timeRules]));
  });

  it('passes an enabled limit of 0 on as 0 and reads it back as off', () => {
    const rules = toDaemonRules([on('max_daily_loss', 0)]);
    expect(rules.loss_limit).toBe(0);
    expect(ruleOf(fromDaemonRules(rules), 'max_daily_loss')).toEqual({ rule_id: 'max_daily_loss', enabled: false, value: 0 });
  });

  it('a later entry of the same id replaces an earlier one, and a time rule alone makes the set active', () => {
    const rules = toDaemonRules([on('max_trades', 5), { rule_id: 'max_trades', enabled: false, value: 5 }, on('block_lunch', 1)]);
    expect(rules.max_trades).toBeNull();
    expect(rules.active).toBe(true);
  });

  it('treats an unknown trading-hours preset as preset 1', () => {
    expect(toDaemonRules([on('trading_hours', 7)]).time_windows).toEqual(toDaemonRules([on('trading_hours', 1)]).time_windows);
  });

  it('sends whole numbers for the members the service reads as unsigned integers', () => {
    const rules = toDaemonRules([
      on('max_trades', 2.5),
      on('max_contracts', 3.01),
      on('max_losses', -2),
      on('cooldown', 7.2),
      on('max_daily_loss', 250.75),
      on('avoid_open', 4.5),
      on('avoid_close', 9.5),
    ]);
    expect(rules).toMatchObject({ max_trades: 3, max_contracts: 4, max_consecutive_losses: 0, cooldown_minutes: 8 });
    expect(rules.loss_limit).toBe(250.75);
    expect(rules.time_windows).toEqual([w(31, 570, 575), w(31, 950, 960)]);
  });

  it.each([
    ['trading hours 1 with premarket keeps the duplicate window and reads back as the preset only', [on('trading_hours', 1), on('block_premarket', 1)], { trading_hours: 1 }],
    ['trading hours 4 with premarket reads back as preset 1', [on('trading_hours', 4), on('block_premarket', 1)], { trading_hours: 1 }],
  ])('%s', (_name, entries, expected) => {
    expect(enabledRules(fromDaemonRules(toDaemonRules(entries)))).toEqual(expected);
  });

  it('writes the shared premarket window twice', () => {
    const windows = toDaemonRules([on('trading_hours', 1), on('block_premarket', 1)]).time_windows;
    expect(windows.filter((window) => window.start_min === 0 && window.end_min === 570 && window.days === 31)).toHaveLength(2);
  });

  it.each([
    ['legacy session 960-570', [w(31, 960, 570)], { trading_hours: 1 }],
    ['legacy session 720-570', [w(31, 720, 570)], { trading_hours: 2 }],
    ['single window 570-1080', [w(31, 570, 1080)], { trading_hours: 5 }],
    ['lone 0-720 window', [w(31, 0, 720)], {}],
    ['window on another day mask', [w(3, 690, 780)], {}],
  ])('reads %s', (_name, time_windows, expected) => {
    expect(enabledRules(fromDaemonRules(config({ time_windows })))).toEqual(expected);
  });

  it('reads a rule set without time windows', () => {
    const { time_windows: _omit, ...withoutWindows } = NO_RULES;
    expect(enabledRules(fromDaemonRules(withoutWindows as RuleConfig))).toEqual({});
  });
});

describe('windows no rule stands for', () => {
  const sessionOf = (preset: number) => toDaemonRules([on('trading_hours', preset)]).time_windows;
  const sorted = (minutes: Set<number>) => [...minutes].sort((a, b) => a - b);

  it.each<[string, TimeWindow[], TimeWindow[]]>([
    ['a custom window on other days', [w(3, 690, 780)], [w(3, 690, 780)]],
    ['a lone 0-720 window', [w(31, 0, 720)], [w(31, 0, 720)]],
    ['trading hours 4 combined with pre-market', toDaemonRules([on('trading_hours', 4), on('block_premarket', 1)]).time_windows, [w(31, 0, 720)]],
    ['a second session-open window', [w(31, 570, 600), w(31, 570, 580)], [w(31, 570, 580)]],
    ['a narrower session-open window before a wider one', [w(31, 570, 575), w(31, 570, 580)], [w(31, 570, 575)]],
    ['a narrower session-close window before a wider one', [w(31, 955, 960), w(31, 940, 960)], [w(31, 955, 960)]],
    ['a legacy session beside preset 2', [...sessionOf(2), w(31, 960, 570)], [w(31, 960, 570)]],
    ['preset 1 alone', sessionOf(1), []],
  ])('%s: kept exactly, and written back the page blocks the same minutes', (_name, windows, kept) => {
    const { unrecognised } = splitTimeWindows(windows);
    expect(unrecognised).toEqual(kept);
    const read = fromDaemonRules(config({ time_windows: windows }));
    const written = toDaemonRules(read, 'wait_until_flat', unrecognised);
    expect(sorted(blockedMinuteSet(written.time_windows))).toEqual(sorted(blockedMinuteSet(windows)));
  });

  it.each<[string, TimeWindow[], Record<string, number>]>([
    ['the wider of two session-open windows, whichever comes first', [w(31, 570, 575), w(31, 570, 580)], { avoid_open: 10 }],
    ['the wider of two session-open windows, first', [w(31, 570, 580), w(31, 570, 575)], { avoid_open: 10 }],
    ['the wider of two session-close windows', [w(31, 955, 960), w(31, 940, 960)], { avoid_close: 20 }],
    ['the stricter of two legacy sessions', [w(31, 960, 570), w(31, 720, 570)], { trading_hours: 2 }],
  ])('shows what is enforced of windows that stand for one rule: %s', (_name, time_windows, expected) => {
    expect(enabledRules(fromDaemonRules(config({ time_windows })))).toEqual(expected);
  });

  it('keeps a rule set with only kept windows active', () => {
    expect(toDaemonRules([], 'wait_until_flat', [w(3, 690, 780)]).active).toBe(true);
  });
});

describe('sessionBlockWindows', () => {
  it('merges days that share a span, in insertion order', () => {
    expect(sessionBlockWindows(570, 960)).toEqual([w(31, 0, 570), w(31, 960, 1440), w(96, 0, 1440)]);
  });
});

describe('blockedMinuteSet', () => {
  it('continues a Sunday window past midnight into Monday', () => {
    const minutes = blockedMinuteSet([w(64, 1380, 60)]);
    expect(minutes.size).toBe(120);
    expect(minutes.has(10020) && minutes.has(10079) && minutes.has(0) && minutes.has(59)).toBe(true);
    expect(minutes.has(60) || minutes.has(10019)).toBe(false);
  });

  it('covers 24 hours from the start when start equals end', () => {
    const minutes = blockedMinuteSet([w(1, 600, 600)]);
    expect(minutes.size).toBe(1440);
    expect(minutes.has(600) && minutes.has(1440 + 599)).toBe(true);
    expect(minutes.has(599)).toBe(false);
  });
});

describe('stricterMerge', () => {
  it.each([
    ['loss_limit', 500, 800, 500],
    ['loss_limit', 500, null, 500],
    ['loss_limit', 0, 800, 800],
    ['loss_limit', null, 800, 800],
    ['loss_limit', 500, 300, 300],
    ['max_trades', 5, -1, 5],
    ['cooldown_minutes', 10, 5, 10],
    ['cooldown_minutes', 10, 20, 20],
    ['psi_below', 40, 60, 60],
    ['psi_below', 60, 40, 60],
  ] as const)('%s: effective %s, proposed %s gives %s', (member, effective, proposed, expected) => {
    const merged = stricterMerge(config({ [member]: effective }), config({ [member]: proposed }));
    expect(merged[member]).toBe(expected);
  });

  it.each([
    [true, false, true],
    [false, true, true],
    [false, false, false],
  ])('active: effective %s, proposed %s gives %s', (effective, proposed, expected) => {
    expect(stricterMerge(config({ active: effective }), config({ active: proposed })).active).toBe(expected);
  });

  it('keeps the proposed breach action', () => {
    const merged = stricterMerge(config({ breach_action: 'close_then_block' }), config({ breach_action: 'wait_until_flat' }));
    expect(merged.breach_action).toBe('wait_until_flat');
  });

  it('keeps the effective windows whole when the proposal opens a blocked minute', () => {
    const lunch = [w(31, 690, 780)];
    const premarket = [w(31, 0, 570)];
    expect(stricterMerge(config({ time_windows: lunch }), config({ time_windows: premarket })).time_windows).toEqual(lunch);
  });

  it('takes proposed windows that block everything the effective ones do and more', () => {
    const lunch = [w(31, 690, 780)];
    const more = [w(31, 0, 570), w(31, 600, 900)];
    expect(stricterMerge(config({ time_windows: lunch }), config({ time_windows: more })).time_windows).toEqual(more);
  });

  it('copies the proposal when nothing is in force, and changes neither argument', () => {
    const effective = config({ loss_limit: 100 });
    const proposed = config({ loss_limit: 900 });
    expect(stricterMerge(null, proposed)).toEqual(proposed);
    expect(stricterMerge(null, proposed)).not.toBe(proposed);
    stricterMerge(effective, proposed);
    expect(proposed.loss_limit).toBe(900);
    expect(effective.loss_limit).toBe(100);
  });
});
