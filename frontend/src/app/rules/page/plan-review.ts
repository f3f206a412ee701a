import { BreachAction } from '../../core/daemon/daemon-protocol';
import { PlanRule } from '../../core/plan/plan-records';
import { BREACH_ACTION_TEXTS } from '../../shared/breach-action-texts';
import { clampRuleValue, findRule } from '../rule-catalogue';
import { PlanProposal } from './rules-page.state';

/** One row of the plan review draft. */
export interface PlanDraftRow {
  id: string;
  name: string;
  value: number;
  min: number | null;
  max: number | null;
  unit: string;
  reason: string;
}

const CLOSING_MODES = ['hard', 'mcp_close'];

/** A plan value as the page takes it: a finite number, else the rule's default, within the rule's bounds. */
export function clampPlanValue(id: string, value: unknown): number {
  const definition = findRule(id);
  const number = typeof value === 'number' && Number.isFinite(value) ? value : (definition?.configValue ?? 0);
  return definition ? clampRuleValue(definition, number) : number;
}

export function planDraftRows(rules: readonly PlanRule[]): PlanDraftRow[] {
  return rules.flatMap((rule) => {
    const definition = findRule(rule.id);
    if (!definition) return [];
    const unit = definition.configType === 'currency' ? '$' : definition.configType === 'minutes' ? 'min' : '';
    return [
      {
        id: rule.id,
        name: definition.name,
        value: rule.value,
        min: definition.configMin,
        max: definition.configMax,
        unit,
        reason: rule.reason ?? '',
      },
    ];
  });
}

/** The plan's own scope member when it has one (empty included), else the first rule's. */
function planScopeField(plan: PlanProposal, field: 'broker' | 'account'): string {
  if (plan.scope && field in plan.scope) return plan.scope[field] ?? '';
  return plan.rules[0]?.scope?.[field] ?? '';
}

/** `nameOf` names an account by its key for the screen (`accountDisplayName`). */
export function planCoverage(plan: PlanProposal, nameOf: (account: string) => string): string {
  const broker = planScopeField(plan, 'broker');
  const key = planScopeField(plan, 'account');
  const account = key ? nameOf(key) : '';
  const brokerText = broker ? broker.charAt(0).toUpperCase() + broker.slice(1) : 'Selected broker';
  return account ? `${brokerText} ${account}` : brokerText;
}

export function signedPlanCanClose(rules: readonly PlanRule[]): boolean {
  return rules.length > 0 && rules.every((rule) => CLOSING_MODES.includes(rule.scope?.enforcementMode ?? ''));
}

export function signedPlanBreachAction(rules: readonly PlanRule[]): BreachAction {
  return signedPlanCanClose(rules) && rules.every((rule) => rule.breachAction === 'close_then_block')
    ? 'close_then_block'
    : 'wait_until_flat';
}

function planPhrase(rule: PlanRule): string {
  const v = rule.value;
  switch (rule.id) {
    case 'max_trades':
      return `${v} trades`;
    case 'max_losses':
      return `${v} losses in a row`;
    case 'cooldown':
      return `${v} minute break after a loss`;
    case 'max_daily_loss':
      return `$${v} daily loss`;
    case 'daily_profit_target':
      return `$${v} daily goal`;
    default:
      return `${v}`;
  }
}

export function planReviewBody(plan: PlanProposal, rules: readonly PlanRule[], nameOf: (account: string) => string): string {
  const key = planScopeField(plan, 'account');
  const account = key ? nameOf(key) : 'selected account';
  const action = BREACH_ACTION_TEXTS[signedPlanBreachAction(rules)];
  return (
    `${rules.map(planPhrase).join('; ')}. Covers ${account}. ${action}.` +
    ' Approving publishes this complete plan once. Looser changes wait until the next 5 PM ET reset.'
  );
}
