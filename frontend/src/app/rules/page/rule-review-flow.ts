import { Injectable, inject } from '@angular/core';
import { accountDisplayName } from '../../core/daemon/account-names';
import { DaemonService } from '../../core/daemon/daemon.service';
import { PLAN_RULE_IDS, RuleDefinition, clampRuleValue, findRule } from '../rule-catalogue';
import { ProtectionPlanService } from '../../core/plan/protection-plan.service';
import { PlanRule } from '../../core/plan/plan-records';
import { RuleReviewService } from '../../core/plan/rule-review.service';
import { RuleId } from '../rule-model';
import { clampPlanValue, planReviewBody, signedPlanBreachAction } from './plan-review';
import { RulesEditor } from './rules-editor';
import { PlanProposal, RulesPageState } from './rules-page.state';
import { RulesPublisher } from './rules-publisher';
import { BREACH_ACTION_ID } from './rules-storage';

export const RULE_REVIEW_UNAVAILABLE = 'This rule review is unavailable. Return to Rule Lab and try again.';
export const PLAN_UNAVAILABLE = 'This protection plan is unavailable. Return to Setup and try again.';
export const PLAN_WITHOUT_RULES = 'This protection plan has no rules to review.';
export const SCROLL_DELAY_MS = 250;

/** Brings a row into view once the page has drawn it. */
export function scrollToRule(id: string): void {
  setTimeout(() => {
    document.getElementById(`rule-${id}`)?.scrollIntoView({ behavior: 'smooth', block: 'center' });
  }, SCROLL_DELAY_MS);
}

/**
 * Rules prepared elsewhere, brought to the rules page for the user to check and approve: a
 * rule review from the rule lab, a whole protection plan, or a link that switches one rule on.
 * Approval commits at once; the cloud version that carries the rules completes the receipt.
 */
@Injectable()
export class RuleReviewFlow {
  private readonly state = inject(RulesPageState);
  private readonly editor = inject(RulesEditor);
  private readonly publisher = inject(RulesPublisher);
  private readonly reviews = inject(RuleReviewService);
  private readonly plans = inject(ProtectionPlanService);
  private readonly daemon = inject(DaemonService);
  private readonly nameOf = (account: string) => accountDisplayName(account, this.daemon.feed()?.accounts ?? []);

  /** Handles the page's query once; the first parameter present wins. */
  async handleQuery(query: Record<string, string | undefined>): Promise<void> {
    this.state.returnToSetup = query['returnTo'] === 'setup';
    if (query['review'] !== undefined) return this.loadRuleReview(query['review']);
    if (query['planReview'] !== undefined) return this.reviewProtectionPlan(query['planReview']);
    if (query['arm'] !== undefined) this.arm(query['arm']);
  }

  arm(id: string): void {
    const definition = findRule(id);
    if (!definition) return;
    if (!this.state.isEnabled(definition.id)) this.editor.toggle(definition, true);
    scrollToRule(definition.id);
  }

  async loadRuleReview(id: string): Promise<void> {
    const record = await this.reviews.load(id);
    const proposal = record?.proposal;
    const definition = proposal?.rule?.id ? findRule(proposal.rule.id) : undefined;
    if (!record || !proposal || !definition) {
      this.state.error.set(RULE_REVIEW_UNAVAILABLE);
      return;
    }
    const value = clampRuleValue(definition, Number(proposal.rule?.value));
    this.state.reviewDraft.set({
      intentId: String(record.id ?? id),
      ruleId: definition.id,
      ruleName: definition.name,
      value: Number.isFinite(value) ? value : definition.configValue,
      broker: proposal.scope?.broker ?? '',
      account: proposal.scope?.account ?? '',
    });
    scrollToRule(definition.id);
  }

  cancelRuleReview(): void {
    this.state.reviewDraft.set(null);
  }

  confirmReviewedRule(): void {
    const draft = this.state.reviewDraft();
    const definition = draft ? findRule(draft.ruleId) : undefined;
    if (!draft || !definition) return;
    const scope = { broker: draft.broker, account: draft.account, currency: 'USD', enforcementMode: '' };
    const rule: PlanRule = { id: draft.ruleId, value: draft.value, scope, breachAction: 'wait_until_flat', reason: '' };
    const body = planReviewBody({ scope: { broker: draft.broker, account: draft.account }, rules: [rule] }, [rule], this.nameOf);
    this.editor.askConfirm(`Turn on ${definition.name}?`, body, () => this.approveReviewedRule(definition, draft.value, draft.intentId));
  }

  async reviewProtectionPlan(id: string): Promise<void> {
    const record = await this.plans.loadPlanReview<{ id?: string; proposal?: PlanProposal }>(id);
    const proposal = record?.proposal;
    if (!record || !proposal) {
      this.state.error.set(PLAN_UNAVAILABLE);
      return;
    }
    const rules = (proposal.rules ?? [])
      .filter((rule) => findRule(rule.id))
      .map((rule) => ({ ...rule, value: clampPlanValue(rule.id, rule.value) }));
    if (rules.length === 0 && !(proposal.unsupportedRules?.length ?? 0)) {
      this.state.error.set(PLAN_WITHOUT_RULES);
      return;
    }
    this.state.planDraft.set({ intentId: String(record.id ?? id), plan: proposal, rules });
  }

  changePlanDraftValue(change: { id: string; value: number }): void {
    this.state.planDraft.update(
      (draft) =>
        draft && {
          ...draft,
          rules: draft.rules.map((rule) => (rule.id === change.id ? { ...rule, value: clampPlanValue(rule.id, change.value) } : rule)),
        },
    );
  }

  cancelPlanDraft(): void {
    this.state.planDraft.set(null);
  }

  reviewPlanDraft(): void {
    const draft = this.state.planDraft();
    if (!draft || draft.rules.length === 0) return;
    this.editor.askConfirm('Turn on your protection plan?', planReviewBody(draft.plan, draft.rules, this.nameOf), () =>
      this.applyProtectionPlan(draft.rules, draft.intentId),
    );
  }

  applyProtectionPlan(rules: readonly PlanRule[], intentId: string): void {
    const state = this.state;
    const action = signedPlanBreachAction(rules);
    state.planDraft.set(null);
    for (const id of PLAN_RULE_IDS) state.setCommittedEntry(id, { ...state.rules()[id], enabled: false });
    for (const rule of rules) {
      const definition = findRule(rule.id);
      if (definition) state.setCommittedEntry(definition.id, { enabled: true, value: clampRuleValue(definition, rule.value) });
    }
    state.setCommittedBreachAction(action);
    state.setPendingPlanAdoption({ id: intentId, ruleIds: [...PLAN_RULE_IDS] });
    this.publisher.commitEdit([...PLAN_RULE_IDS, BREACH_ACTION_ID]);
  }

  private approveReviewedRule(definition: RuleDefinition, value: number, intentId: string): void {
    const state = this.state;
    state.pendingReview = { id: intentId, ruleId: definition.id as RuleId };
    state.setCommittedEntry(definition.id, { enabled: true, value });
    state.setCommittedBreachAction('wait_until_flat');
    this.publisher.commitEdit([definition.id, BREACH_ACTION_ID]);
  }
}
