import { RuleConfig, TimeWindow } from '../core/daemon/daemon-protocol';

export const RULE_IDS = [
  'max_daily_loss',
  'daily_profit_target',
  'max_trades',
  'max_contracts',
  'max_contracts_symbol',
  'max_open_positions',
  'weekly_loss',
  'weekly_profit_target',
  'max_losses',
  'psi_guard',
  'cooldown',
  'trading_hours',
  'avoid_open',
  'avoid_close',
  'block_premarket',
  'block_lunch',
  'block_friday_afternoon',
] as const;

export type RuleId = (typeof RULE_IDS)[number];

/** The front end's rule entry: one per rule id, switched on or off with one number. */
export interface UiRule {
  rule_id: RuleId | string;
  enabled: boolean;
  value: number;
}

export type LimitMember =
  | 'loss_limit'
  | 'profit_target'
  | 'max_trades'
  | 'max_contracts'
  | 'max_contracts_symbol'
  | 'max_open_positions'
  | 'weekly_loss_limit'
  | 'weekly_profit_target'
  | 'max_consecutive_losses'
  | 'psi_below'
  | 'cooldown_minutes';

export const DAEMON_FIELD_MAP: ReadonlyArray<readonly [RuleId, LimitMember]> = [
  ['max_daily_loss', 'loss_limit'],
  ['daily_profit_target', 'profit_target'],
  ['max_trades', 'max_trades'],
  ['max_contracts', 'max_contracts'],
  ['max_contracts_symbol', 'max_contracts_symbol'],
  ['max_open_positions', 'max_open_positions'],
  ['weekly_loss', 'weekly_loss_limit'],
  ['weekly_profit_target', 'weekly_profit_target'],
  ['max_losses', 'max_consecutive_losses'],
  ['psi_guard', 'psi_below'],
  ['cooldown', 'cooldown_minutes'],
];

export const STRICTER_IF_SMALLER: readonly LimitMember[] = [
  'loss_limit',
  'profit_target',
  'max_trades',
  'max_contracts',
  'max_contracts_symbol',
  'max_open_positions',
  'weekly_loss_limit',
  'weekly_profit_target',
  'max_consecutive_losses',
];
export const STRICTER_IF_LARGER: readonly LimitMember[] = ['psi_below', 'cooldown_minutes'];

/**
 * Members the service reads as unsigned integers; it refuses the whole rule set when one
 * holds a fraction. Counts and minutes only ever meet a limit at a whole number, so the
 * next whole number up keeps the limit's meaning (a trade count reaches 2.5 exactly when
 * it reaches 3) and never loosens a cooldown.
 */
const INTEGER_MEMBERS: ReadonlySet<LimitMember> = new Set([
  'max_trades',
  'max_contracts',
  'max_contracts_symbol',
  'max_open_positions',
  'max_consecutive_losses',
  'cooldown_minutes',
]);

const WEEKDAYS = 31;
const FRIDAY = 16;
const OPEN = 570;
const LUNCH_START = 690;
const LUNCH_END = 780;
const FRIDAY_AFTERNOON = 840;
const CLOSE = 960;
const EVENING = 1080;
const DAY_END = 1440;

/** Allowed session [start, end) of each `trading_hours` preset. */
export const TRADING_HOURS_PRESETS: Readonly<Record<number, readonly [number, number]>> = {
  1: [570, 960],
  2: [570, 720],
  3: [570, 660],
  4: [720, 960],
  5: [1080, 570],
};
const PRESET_NUMBERS = [1, 2, 3, 4, 5];

/** Single Monday-to-Friday windows that older rule sets used for a session. */
export const LEGACY_TRADING_HOURS_KEYS: Readonly<Record<string, number>> = {
  '960,570': 1,
  '720,570': 2,
  '660,570': 3,
  '960,720': 4,
};

function presetSession(value: number): readonly [number, number] {
  return TRADING_HOURS_PRESETS[value] ?? TRADING_HOURS_PRESETS[1];
}

function isWeekday(day: number): boolean {
  return day < 5;
}

/** Minutes for a window edge: the service takes whole minutes only, rounded toward more blocking. */
function wholeMinutes(minutes: number): number {
  return Math.ceil(minutes);
}

/** The blocked periods outside an allowed session, merged across days that share the same span. */
export function sessionBlockWindows(start: number, end: number): TimeWindow[] {
  const windows = new Map<string, TimeWindow>();
  const add = (day: number, from: number, to: number) => {
    if (from >= to) return;
    const key = `${from},${to}`;
    const known = windows.get(key);
    if (known) known.days |= 1 << day;
    else windows.set(key, { days: 1 << day, start_min: from, end_min: to });
  };
  for (let day = 0; day < 7; day++) {
    if (start < end) {
      if (isWeekday(day)) {
        add(day, 0, start);
        add(day, end, DAY_END);
      } else {
        add(day, 0, DAY_END);
      }
      continue;
    }
    const previous = (day + 6) % 7;
    if (isWeekday(day) && isWeekday(previous)) add(day, end, start);
    else if (isWeekday(day)) add(day, 0, start);
    else if (isWeekday(previous)) add(day, end, DAY_END);
    else add(day, 0, DAY_END);
  }
  return [...windows.values()];
}

export function timeRuleWindows(enabled: (id: RuleId) => boolean, valueOf: (id: RuleId) => number): TimeWindow[] {
  const windows: TimeWindow[] = [];
  if (enabled('trading_hours')) {
    const [start, end] = presetSession(valueOf('trading_hours'));
    windows.push(...sessionBlockWindows(start, end));
  }
  if (enabled('avoid_open')) {
    windows.push({ days: WEEKDAYS, start_min: OPEN, end_min: OPEN + wholeMinutes(valueOf('avoid_open')) });
  }
  if (enabled('avoid_close')) {
    windows.push({ days: WEEKDAYS, start_min: CLOSE - wholeMinutes(valueOf('avoid_close')), end_min: CLOSE });
  }
  if (enabled('block_premarket')) windows.push({ days: WEEKDAYS, start_min: 0, end_min: OPEN });
  if (enabled('block_lunch')) windows.push({ days: WEEKDAYS, start_min: LUNCH_START, end_min: LUNCH_END });
  if (enabled('block_friday_afternoon')) {
    windows.push({ days: FRIDAY, start_min: FRIDAY_AFTERNOON, end_min: DAY_END });
  }
  return windows;
}

function limitValue(member: LimitMember, value: number): number {
  return INTEGER_MEMBERS.has(member) ? Math.max(0, Math.ceil(value)) : value;
}

/**
 * The service's rule set for the page's entries. `keptWindows` are blocked periods read back
 * from a rule set that no entry stands for; they are sent on unchanged.
 */
export function toDaemonRules(
  rules: readonly UiRule[],
  breachAction = 'wait_until_flat',
  keptWindows: readonly TimeWindow[] = [],
): RuleConfig {
  const byId = new Map<string, UiRule>();
  for (const rule of rules) byId.set(rule.rule_id, rule);
  const enabled = (id: RuleId) => byId.get(id)?.enabled === true;
  const rawValue = (id: RuleId) => byId.get(id)?.value ?? 0;
  const limits = Object.fromEntries(
    DAEMON_FIELD_MAP.map(([id, member]) => [member, enabled(id) ? limitValue(member, rawValue(id)) : null]),
  );
  // Member order is the service's declared order: flags, the eleven limits, then the windows.
  return {
    active: RULE_IDS.some(enabled) || keptWindows.length > 0,
    breach_action: breachAction,
    ...limits,
    time_windows: [...timeRuleWindows(enabled, rawValue), ...keptWindows.map((window) => ({ ...window }))],
  } as RuleConfig;
}

const windowKey = (window: TimeWindow) => `${window.days},${window.start_min},${window.end_min}`;

/** A window list read back as the time rules it was built from, and the windows no rule stands for. */
export interface SplitTimeWindows {
  rules: Map<RuleId, UiRule>;
  /** Custom or combined windows; they must travel along unchanged so no blocked minute is lost. */
  unrecognised: TimeWindow[];
}

/**
 * Recognises the time rules that a window list was built from. Every window is enforced, so
 * when several stand for one rule the page shows the one that blocks the most minutes (the
 * later one when they block as many); the others, and every window no rule stands for, are
 * kept in `unrecognised` exactly as they came, in their order.
 */
export function splitTimeWindows(windows: readonly TimeWindow[]): SplitTimeWindows {
  const shown = new Map<RuleId, { value: number; blocked: number; index: number | null }>();
  const keptIndexes = new Set<number>();
  const present = new Set(windows.map(windowKey));
  const consumed = new Set<string>();
  for (const preset of PRESET_NUMBERS) {
    const presetWindows = sessionBlockWindows(...presetSession(preset));
    const keys = presetWindows.map(windowKey);
    if (keys.every((key) => present.has(key))) {
      shown.set('trading_hours', { value: preset, blocked: blockedMinuteSet(presetWindows).size, index: null });
      keys.forEach((key) => consumed.add(key));
      break;
    }
  }
  windows.forEach((window, index) => {
    if (consumed.has(windowKey(window))) return;
    const rule = timeRuleOfWindow(window);
    if (!rule) {
      keptIndexes.add(index);
      return;
    }
    const blocked = blockedMinuteSet([window]).size;
    const earlier = shown.get(rule.id);
    if (earlier && earlier.blocked > blocked) {
      keptIndexes.add(index);
      return;
    }
    if (earlier && earlier.index !== null) keptIndexes.add(earlier.index);
    shown.set(rule.id, { value: rule.value, blocked, index });
  });
  const rules = new Map<RuleId, UiRule>();
  for (const [id, { value }] of shown) rules.set(id, { rule_id: id, enabled: true, value });
  const unrecognised = windows.filter((_window, index) => keptIndexes.has(index)).map((window) => ({ ...window }));
  return { rules, unrecognised };
}

/** The time rule a single window stands for, if any. */
function timeRuleOfWindow({ days, start_min: start, end_min: end }: TimeWindow): { id: RuleId; value: number } | null {
  if (days === FRIDAY && start === FRIDAY_AFTERNOON && end === DAY_END) return { id: 'block_friday_afternoon', value: 1 };
  if (days !== WEEKDAYS) return null;
  if (start === 0 && end === OPEN) return { id: 'block_premarket', value: 1 };
  if (start === LUNCH_START && end === LUNCH_END) return { id: 'block_lunch', value: 1 };
  if (start === OPEN && end === EVENING) return { id: 'trading_hours', value: 5 };
  if (start === OPEN && end > OPEN) return { id: 'avoid_open', value: end - OPEN };
  if (end === CLOSE && start < CLOSE) return { id: 'avoid_close', value: CLOSE - start };
  const legacy = LEGACY_TRADING_HOURS_KEYS[`${start},${end}`];
  return legacy === undefined ? null : { id: 'trading_hours', value: legacy };
}

export function timeRulesFromWindows(windows: readonly TimeWindow[]): Map<RuleId, UiRule> {
  return splitTimeWindows(windows).rules;
}

const TIME_RULE_IDS: readonly RuleId[] = RULE_IDS.slice(DAEMON_FIELD_MAP.length);

export function fromDaemonRules(config: RuleConfig): UiRule[] {
  const limits = DAEMON_FIELD_MAP.map(([id, member]): UiRule => {
    const raw = config[member];
    const value = typeof raw === 'number' ? raw : 0;
    return { rule_id: id, enabled: value > 0, value };
  });
  const recognised = timeRulesFromWindows(config.time_windows ?? []);
  const timeRules = TIME_RULE_IDS.map((id) => recognised.get(id) ?? { rule_id: id, enabled: false, value: 0 });
  return [...limits, ...timeRules];
}

/** The minutes of the week (0 to 10079) that a window list blocks; Sunday continues into Monday. */
export function blockedMinuteSet(windows: readonly TimeWindow[]): Set<number> {
  const minutes = new Set<number>();
  const addRange = (day: number, from: number, to: number) => {
    for (let minute = from; minute < to; minute++) minutes.add(day * DAY_END + minute);
  };
  for (const { days, start_min: start, end_min: end } of windows) {
    for (let day = 0; day < 7; day++) {
      if ((days & (1 << day)) === 0) continue;
      if (end > start) {
        addRange(day, start, end);
      } else {
        addRange(day, start, DAY_END);
        addRange((day + 1) % 7, 0, end);
      }
    }
  }
  return minutes;
}

function isLimit(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

function blocksMinuteLeftOpen(effective: Set<number>, proposed: Set<number>): boolean {
  for (const minute of effective) if (!proposed.has(minute)) return true;
  return false;
}

/**
 * Merges a proposed rule set into the one in force, strictest first: a limit can only be
 * tightened or kept, and blocked minutes can only be added, until the effective set changes.
 */
export function stricterMerge(effective: RuleConfig | null | undefined, proposed: RuleConfig): RuleConfig {
  const merged: RuleConfig = { ...proposed };
  if (!effective) return merged;
  const looser = (member: LimitMember, proposedValue: number, effectiveValue: number) =>
    STRICTER_IF_SMALLER.includes(member) ? proposedValue > effectiveValue : proposedValue < effectiveValue;
  for (const member of [...STRICTER_IF_SMALLER, ...STRICTER_IF_LARGER]) {
    const current = effective[member];
    if (!isLimit(current)) continue;
    const offered = proposed[member];
    if (!isLimit(offered) || looser(member, offered, current)) merged[member] = current;
  }
  merged.active = effective.active && !proposed.active ? true : proposed.active;
  const effectiveMinutes = blockedMinuteSet(effective.time_windows ?? []);
  const proposedMinutes = blockedMinuteSet(proposed.time_windows ?? []);
  if (blocksMinuteLeftOpen(effectiveMinutes, proposedMinutes)) merged.time_windows = effective.time_windows;
  return merged;
}
