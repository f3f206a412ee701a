import { RuleId } from '../rule-model';
import { RulesMap } from './rules-storage';

const ARMED_PARTS: ReadonlyArray<[RuleId, (value: number) => string]> = [
  ['max_daily_loss', (value) => `-$${value} loss`],
  ['daily_profit_target', (value) => `+$${value} profit`],
  ['max_trades', (value) => `${value} trades`],
];

export const NOT_IN_FORCE_TEXT = 'Saved to your account; not yet in force on this computer';

/** The protection status tile's text; `inForce` false: the service on this computer has not taken the saved rules. */
export function statusLabel(locked: boolean, breachPending: boolean, armed: boolean, rules: RulesMap, inForce = true): string {
  if (locked) return 'Breached — accounts locked';
  if (breachPending) return 'Rule broken — waiting for open positions to close';
  if (!armed) return 'Inactive';
  if (!inForce) return NOT_IN_FORCE_TEXT;
  const parts = ARMED_PARTS.filter(([id]) => rules[id]?.enabled).map(([id, part]) => part(rules[id].value));
  return `Armed (locks at ${parts.join(' or ')})`;
}
