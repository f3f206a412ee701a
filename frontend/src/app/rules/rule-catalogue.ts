import { IconName } from '../shared/icon.component';
import { RuleId } from './rule-model';

export type RuleCategoryId = 'drawdown' | 'position' | 'time' | 'behavior';
export type RuleConfigType = 'currency' | 'number' | 'minutes' | 'select' | 'none';

/** One rule card of the rules page. */
export interface RuleDefinition {
  id: RuleId;
  name: string;
  description: string;
  category: RuleCategoryId;
  configType: RuleConfigType;
  configValue: number;
  configMin: number | null;
  configMax: number | null;
  configOptions?: ReadonlyArray<{ value: number; label: string }>;
}

const TRADING_HOURS_OPTIONS = [
  { value: 1, label: '9:30 AM - 4:00 PM' },
  { value: 2, label: '9:30 AM - 12:00 PM' },
  { value: 3, label: '9:30 AM - 11:00 AM' },
  { value: 4, label: '12:00 PM - 4:00 PM' },
  { value: 5, label: '6:00 PM - 9:30 AM (Overnight)' },
];

function rule(
  id: RuleId,
  name: string,
  description: string,
  category: RuleCategoryId,
  configType: RuleConfigType,
  configValue: number,
  configMin: number | null,
  configMax: number | null,
): RuleDefinition {
  return { id, name, description, category, configType, configValue, configMin, configMax };
}

/** Every rule the page offers, in the order of its rows and of every rule list built from it. */
export const RULE_DEFINITIONS: readonly RuleDefinition[] = [
  rule('max_daily_loss', 'Daily Loss Limit', 'Lock accounts at daily loss', 'drawdown', 'currency', 500, 50, 10000),
  rule('daily_profit_target', 'Daily Profit Target', 'Lock accounts once up for the day', 'drawdown', 'currency', 500, 50, 10000),
  rule('weekly_loss', 'Weekly Loss Limit', 'Weekly maximum loss', 'drawdown', 'currency', 1500, 250, 15000),
  rule('weekly_profit_target', 'Weekly Profit Target', 'Stop at weekly goal', 'drawdown', 'currency', 2500, 250, 50000),
  rule('max_contracts', 'Max Contracts', 'Maximum contracts at once', 'position', 'number', 5, 1, 50),
  rule('max_contracts_symbol', 'Max Per Symbol', 'Contracts per instrument', 'position', 'number', 3, 1, 20),
  rule('max_open_positions', 'Max Open Positions', 'Limit concurrent positions', 'position', 'number', 3, 1, 10),
  { ...rule('trading_hours', 'Trading Hours', 'Only trade during set hours', 'time', 'select', 1, null, null), configOptions: TRADING_HOURS_OPTIONS },
  rule('avoid_open', 'Avoid Session Open', 'No trades first X min', 'time', 'minutes', 5, 1, 30),
  rule('avoid_close', 'Avoid Session Close', 'No new trades last X min', 'time', 'minutes', 15, 5, 60),
  rule('block_premarket', 'Block Pre-Market', 'No trades before 9:30 AM ET', 'time', 'none', 0, null, null),
  rule('block_lunch', 'Block Lunch Hour', 'No trades 11:30 AM - 1:00 PM', 'time', 'none', 0, null, null),
  rule('block_friday_afternoon', 'Block Friday Afternoon', 'No new trades after 2 PM Fri', 'time', 'none', 0, null, null),
  rule('max_trades', 'Max Daily Trades', 'Lock accounts at trade count', 'behavior', 'number', 10, 1, 50),
  rule('max_losses', 'Max Consecutive Losses', 'Lock after X losses in a row (revenge-trade guard)', 'behavior', 'number', 3, 1, 10),
  rule(
    'psi_guard',
    'Discipline Guard (PSI)',
    'Lock when your discipline score drops below X (revenge re-entries, size spikes, overtrading)',
    'behavior',
    'number',
    40,
    10,
    90,
  ),
  rule('cooldown', 'Revenge Cooldown', 'Lock that broker for X min after a losing trade', 'behavior', 'minutes', 10, 1, 60),
];

export const RULE_CATEGORIES: ReadonlyArray<{ id: RuleCategoryId; title: string }> = [
  { id: 'drawdown', title: 'Drawdown & Loss Limits' },
  { id: 'position', title: 'Position & Contracts' },
  { id: 'time', title: 'Time & Session' },
  { id: 'behavior', title: 'Discipline & Behavior' },
];

/** The rules an approved protection plan replaces. */
export const PLAN_RULE_IDS = ['max_trades', 'max_losses', 'cooldown', 'max_daily_loss', 'daily_profit_target'] as const;
export type PlanRuleId = (typeof PLAN_RULE_IDS)[number];

export interface RulePreset {
  id: string;
  name: string;
  blurb: string;
  icon: IconName;
  /** Complete: a rule the preset does not name is switched off. */
  values: Partial<Record<RuleId, number>>;
}

export const RULE_PRESETS: readonly RulePreset[] = [
  {
    id: 'conservative',
    name: 'Conservative',
    blurb: 'Tight loss cap, small size, hard stops on tilt.',
    icon: 'shield',
    values: { max_daily_loss: 300, daily_profit_target: 600, max_contracts: 2, max_open_positions: 2, max_losses: 2, psi_guard: 55, cooldown: 15 },
  },
  {
    id: 'moderate',
    name: 'Moderate',
    blurb: 'Balanced limits for a developing trader.',
    icon: 'scale',
    values: { max_daily_loss: 500, daily_profit_target: 1000, max_contracts: 4, max_open_positions: 3, max_losses: 3, psi_guard: 40, cooldown: 10 },
  },
  {
    id: 'aggressive',
    name: 'Aggressive',
    blurb: 'Looser caps — discipline guard still on.',
    icon: 'flame',
    values: { max_daily_loss: 1000, max_contracts: 8, max_losses: 4, psi_guard: 25 },
  },
];

export function findRule(id: string): RuleDefinition | undefined {
  return RULE_DEFINITIONS.find((definition) => definition.id === id);
}

export function rulesIn(category: RuleCategoryId): RuleDefinition[] {
  return RULE_DEFINITIONS.filter((definition) => definition.category === category);
}

/** Limits a value to the rule's bounds where it has them; never rounds. */
export function clampRuleValue(definition: RuleDefinition, value: number): number {
  let clamped = value;
  if (definition.configMin !== null) clamped = Math.max(definition.configMin, clamped);
  if (definition.configMax !== null) clamped = Math.min(definition.configMax, clamped);
  return clamped;
}

export function tradingHoursLabel(value: number): string | null {
  return TRADING_HOURS_OPTIONS.find((option) => option.value === value)?.label ?? null;
}
