import { AccountSnapshot } from '../core/daemon/daemon-protocol';
import { HistoryImport, HistorySource, PlanRule, PlanScope, ProtectionPlan } from '../core/plan/plan-records';
import { heldSources } from '../core/daemon/account-names';

export type BreachAction = PlanRule['breachAction'];

export const PLAN_STEP_RULE_LABELS: Readonly<Record<string, string>> = {
  max_trades: 'Maximum trades each day',
  max_losses: 'Stop after this many losses in a row',
  cooldown: 'Minutes to wait after a loss',
  max_daily_loss: 'Maximum loss each day',
  daily_profit_target: 'Stop after reaching this daily goal',
};

export const PLAN_SHARE_OPTIONS = { rules: false, evidence: false, percentages: false, dollars: false, name: false, referral: false };

/** The modes in which Velbrook may close positions on an account. */
const CLOSING_MODES = ['hard', 'mcp_close'];

export function scopeKey(scope: Pick<PlanScope, 'broker' | 'account' | 'currency'> | null | undefined): string {
  return scope ? [scope.broker, scope.account, scope.currency].join('|') : '';
}

const connectedSources = (history: HistoryImport | null): HistorySource[] =>
  (history?.progress.sources ?? []).filter((source) => source.connected);

/** The account a new plan is built for: the first connected source the trader holds. */
export function planSource(history: HistoryImport | null, feedAccounts: readonly AccountSnapshot[]): HistorySource | null {
  return heldSources(connectedSources(history), feedAccounts)[0] ?? null;
}

/** Whether positions may be closed on the account of `scope`: its connected source allows it. */
export function canCloseScope(scope: PlanScope | null | undefined, history: HistoryImport | null): boolean {
  if (!scope) return false;
  const source = connectedSources(history).find((s) => scopeKey(s) === scopeKey(scope));
  return source !== undefined && CLOSING_MODES.includes(source.enforcementMode);
}

export function currentScope(draft: readonly PlanRule[], plan: ProtectionPlan | null): PlanScope | null {
  return draft[0]?.scope ?? plan?.scope ?? null;
}

/** The connected accounts in the plan's currency, where every rule of the plan may be moved. */
export function compatibleSources(draft: readonly PlanRule[], plan: ProtectionPlan | null, history: HistoryImport | null): HistorySource[] {
  const currency = currentScope(draft, plan)?.currency;
  return connectedSources(history).filter((source) => source.currency === currency);
}

/** The draft's one breach action: closing only where the account allows it and every rule asks for it. */
export function draftBreachAction(draft: readonly PlanRule[], plan: ProtectionPlan | null, history: HistoryImport | null): BreachAction {
  const canClose = canCloseScope(currentScope(draft, plan), history);
  return canClose && draft.length > 0 && draft.every((rule) => rule.breachAction === 'close_then_block') ? 'close_then_block' : 'wait_until_flat';
}

/** Rules as the draft holds them: closing positions is kept only on accounts that allow it. */
export function draftRules(rules: readonly PlanRule[], history: HistoryImport | null): PlanRule[] {
  return rules.map((rule) => ({
    ...rule,
    breachAction: canCloseScope(rule.scope, history) ? (rule.breachAction ?? 'wait_until_flat') : 'wait_until_flat',
  }));
}

/** Every rule moved to `source`'s account, back to waiting until flat. */
export function moveDraft(draft: readonly PlanRule[], source: HistorySource): PlanRule[] {
  const scope: PlanScope = { broker: source.broker, account: source.account, currency: source.currency, enforcementMode: source.enforcementMode };
  return draft.map((rule) => ({ ...rule, scope, breachAction: 'wait_until_flat' }));
}

/** The rule's new value from the field's text, or null when it is no number above zero. */
export function ruleValueFrom(text: string): number | null {
  const value = Number(text);
  return text.trim() !== '' && Number.isFinite(value) && value > 0 ? value : null;
}
