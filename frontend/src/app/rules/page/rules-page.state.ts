import { Injectable, computed, inject, signal } from '@angular/core';
import { BreachAction, RuleConfig, TimeWindow } from '../../core/daemon/daemon-protocol';
import { DaemonService } from '../../core/daemon/daemon.service';
import { AuthService } from '../../core/session/auth.service';
import { readUserItem, writeUserItem } from '../../shared/user-storage';
import { cloudUserId } from '../../auth/cloud-auth-relay';
import { LockStateService } from '../../lock/lock-state.service';
import { PlanRule } from '../../core/plan/plan-records';
import { RULE_DEFINITIONS } from '../rule-catalogue';
import { RULE_IDS, RuleId, UiRule, toDaemonRules } from '../rule-model';
import {
  BREACH_ACTION_ID,
  BREACH_ACTION_KEY,
  DIRTY_RULES_KEY,
  EFFECTIVE_RULES_KEY,
  EditId,
  PENDING_PLAN_ADOPTION_KEY,
  PendingPlanAdoption,
  RULES_KEY,
  RuleEntry,
  RulesMap,
  readBreachAction,
  readDirtyRules,
  readEffectiveRules,
  readPendingPlanAdoption,
  readRulesMap,
} from './rules-storage';
import { statusLabel } from './status-label';

/** A rule prepared in the rule lab, shown for the user to check before it is turned on. */
export interface ReviewDraft {
  intentId: string;
  ruleId: RuleId;
  ruleName: string;
  value: number;
  broker: string;
  account: string;
}

/** An approved rule review whose receipt waits for the cloud version that carries the rule. */
export interface PendingReview {
  id: string;
  ruleId: RuleId;
  canonicalVersion?: number;
}

/** The proposal of a protection plan review, as far as the page reads it. */
export interface PlanProposal {
  scope?: { broker?: string; account?: string };
  rules: PlanRule[];
  unsupportedRules?: Array<{ name: string; reason: string }>;
}

export interface PlanDraft {
  intentId: string;
  plan: PlanProposal;
  rules: PlanRule[];
}

/**
 * Everything the rules page knows, shared by its editing, publication and review parts:
 * the displayed rules, staged and committed ids, the rule set last known in force, drafts
 * and receipts, and the page's per-user storage.
 */
@Injectable()
export class RulesPageState {
  private readonly lockState = inject(LockStateService);
  private readonly daemon = inject(DaemonService);
  readonly userId = cloudUserId(inject(AuthService).user());

  readonly rules = signal<RulesMap>(readRulesMap(this.read(RULES_KEY)));
  readonly breachAction = signal<BreachAction>(readBreachAction(this.read(BREACH_ACTION_KEY)));
  /** Ids edited by hand and not saved yet, in the order they were first edited. */
  readonly staged = signal<EditId[]>([]);
  readonly stagedBaselines = new Map<RuleId, RuleEntry>();
  stagedBreachActionBaseline: BreachAction | null = null;
  /** Ids committed on this device and not yet accepted by the cloud. */
  readonly dirty = signal<ReadonlySet<EditId>>(readDirtyRules(this.read(DIRTY_RULES_KEY)));
  effectiveRules: RuleConfig | null = readEffectiveRules(this.read(EFFECTIVE_RULES_KEY));
  appliedRulesVersion = -1;
  /** Blocked windows of the cloud's rules that no rule of the page stands for; sent on unchanged. */
  keptWindows: TimeWindow[] = [];
  readonly error = signal<string | null>(null);
  readonly pendingNotice = signal<string | null>(null);
  readonly reviewDraft = signal<ReviewDraft | null>(null);
  readonly planDraft = signal<PlanDraft | null>(null);
  pendingReview: PendingReview | null = null;
  pendingPlanAdoption: PendingPlanAdoption | null = readPendingPlanAdoption(this.read(PENDING_PLAN_ADOPTION_KEY));
  /** Set from the page's query: a plan review that came from the setup wizard returns there. */
  returnToSetup = false;

  readonly locked = computed(() => this.lockState.effectiveAnyLocked());
  readonly breachPending = computed(() => (this.daemon.status()?.brokers ?? []).some((group) => group.breach_pending));
  /**
   * The rules as saved, which the service enforces: a rule edited and not saved yet counts as it
   * was before the edit. Reads `staged` so that it follows the baselines kept beside it.
   */
  readonly savedRules = computed<RulesMap>(() => {
    this.staged();
    return Object.fromEntries(this.committedEntries().map(({ rule_id, enabled, value }) => [rule_id, { enabled, value }])) as RulesMap;
  });
  readonly armed = computed(() => RULE_IDS.some((id) => this.savedRules()[id]?.enabled));
  readonly manualDraftPending = computed(() => this.staged().length > 0);
  readonly hasUnsavedChanges = computed(
    () => this.reviewDraft() !== null || this.planDraft() !== null || this.manualDraftPending(),
  );
  /** Why the service on this computer has not taken the saved rules, in words; null once it has. */
  readonly notInForce = signal<string | null>(null);
  readonly statusLabel = computed(() =>
    statusLabel(this.locked(), this.breachPending(), this.armed(), this.savedRules(), this.notInForce() === null),
  );

  /** Whether the rule is switched on on the page, saved or not. */
  isEnabled(id: RuleId): boolean {
    return this.rules()[id]?.enabled ?? false;
  }

  /** Whether the rule is on as saved, and so enforced. */
  isActive(id: RuleId): boolean {
    return this.savedRules()[id]?.enabled ?? false;
  }

  isStaged(id: EditId): boolean {
    return this.staged().includes(id);
  }

  /** Sets a rule's entry; where a manual edit of it is staged, the committed value becomes its baseline too. */
  setCommittedEntry(id: RuleId, entry: RuleEntry): void {
    this.rules.update((rules) => ({ ...rules, [id]: entry }));
    if (this.stagedBaselines.has(id)) this.stagedBaselines.set(id, { ...entry });
  }

  setCommittedBreachAction(action: BreachAction): void {
    this.breachAction.set(action);
    if (this.stagedBreachActionBaseline !== null) this.stagedBreachActionBaseline = action;
    this.storeBreachAction();
  }

  /** The entries as committed: a staged rule counts with its baseline, unsaved edits stay on the page. */
  committedEntries(): UiRule[] {
    const rules = this.rules();
    return RULE_DEFINITIONS.map((definition) => {
      const entry = this.stagedBaselines.get(definition.id) ?? rules[definition.id];
      return entry
        ? { rule_id: definition.id, enabled: entry.enabled, value: entry.value }
        : { rule_id: definition.id, enabled: false, value: definition.configValue };
    });
  }

  committedBreachAction(): BreachAction {
    return this.isStaged(BREACH_ACTION_ID) && this.stagedBreachActionBaseline !== null
      ? this.stagedBreachActionBaseline
      : this.breachAction();
  }

  displayedEntries(): UiRule[] {
    const rules = this.rules();
    return RULE_DEFINITIONS.map((definition) => ({ rule_id: definition.id, ...rules[definition.id] }));
  }

  /** The service's rule set for entries, with the windows no rule stands for kept as they came. */
  ruleSet(entries: readonly UiRule[], breachAction: BreachAction): RuleConfig {
    return toDaemonRules(entries, breachAction, this.keptWindows);
  }

  addDirty(ids: readonly EditId[]): void {
    this.dirty.update((dirty) => new Set([...dirty, ...ids]));
    this.write(DIRTY_RULES_KEY, JSON.stringify([...this.dirty()]));
  }

  removeDirty(ids: readonly EditId[]): void {
    this.dirty.update((dirty) => new Set([...dirty].filter((id) => !ids.includes(id))));
    this.write(DIRTY_RULES_KEY, JSON.stringify([...this.dirty()]));
  }

  setEffectiveRules(rules: RuleConfig | null): void {
    this.effectiveRules = rules;
    this.write(EFFECTIVE_RULES_KEY, rules ? JSON.stringify(rules) : '');
  }

  setPendingPlanAdoption(adoption: PendingPlanAdoption | null): void {
    this.pendingPlanAdoption = adoption;
    this.write(PENDING_PLAN_ADOPTION_KEY, adoption ? JSON.stringify(adoption) : '');
  }

  /** Stores the committed entries: an edit the user has not saved must not come back as a setting. */
  storeRules(): void {
    this.write(RULES_KEY, JSON.stringify(this.savedRules()));
  }

  storeBreachAction(): void {
    this.write(BREACH_ACTION_KEY, this.breachAction());
  }

  private read(key: string): string | null {
    return readUserItem(key, this.userId);
  }

  private write(key: string, value: string): void {
    writeUserItem(key, this.userId, value);
  }
}
