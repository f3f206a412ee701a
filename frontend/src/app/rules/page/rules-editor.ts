import { Injectable, inject, signal } from '@angular/core';
import { BreachAction } from '../../core/daemon/daemon-protocol';
import { RULE_DEFINITIONS, RuleDefinition, RulePreset, clampRuleValue, tradingHoursLabel } from '../rule-catalogue';
import { confirmBody, presetBody } from '../rule-explanations';
import { isBlockedByEtWindow } from './eastern-rules-time';
import { RulesPageState } from './rules-page.state';
import { RulesPublisher } from './rules-publisher';
import { BREACH_ACTION_ID, EditId } from './rules-storage';

export interface PageConfirm {
  title: string;
  body: string;
}

export function protectNowBody(tradingHoursValue: number): string {
  const label = tradingHoursLabel(tradingHoursValue) ?? 'your chosen hours';
  return (
    `It is outside your selected trading hours (${label} ET). Saving will block broker access now. Velbrook stays open ` +
    `so you can review or change your setup, and broker access opens automatically when your selected hours begin.`
  );
}

/** The number in a field's text, 0 when there is none. */
export function numberIn(text: string): number {
  const value = parseFloat(text);
  return Number.isFinite(value) ? value : 0;
}

/**
 * Manual edits of the rules page: shown at once, staged until "Save rules". Confirmed actions
 * (an enable from a link, a preset) commit at once. While any account is locked, manual
 * editing is frozen.
 */
@Injectable()
export class RulesEditor {
  private readonly state = inject(RulesPageState);
  private readonly publisher = inject(RulesPublisher);

  readonly confirmDialog = signal<PageConfirm | null>(null);
  private pendingConfirm: (() => void) | null = null;

  askConfirm(title: string, body: string, action: () => void): void {
    this.pendingConfirm = action;
    this.confirmDialog.set({ title, body });
  }

  acceptConfirm(): void {
    const action = this.pendingConfirm;
    this.cancelConfirm();
    action?.();
  }

  cancelConfirm(): void {
    this.confirmDialog.set(null);
    this.pendingConfirm = null;
  }

  toggle(definition: RuleDefinition, confirm: boolean): void {
    if (this.state.locked()) return;
    const entry = this.state.rules()[definition.id];
    if (entry.enabled) {
      this.stage([definition.id]);
      this.setEntry(definition, { ...entry, enabled: false });
    } else if (!confirm) {
      this.stage([definition.id]);
      this.setEntry(definition, { ...entry, enabled: true });
    } else {
      this.askConfirm(`Enable “${definition.name}”?`, confirmBody(definition, this.valueOf(definition)), () => {
        this.state.setCommittedEntry(definition.id, { ...this.state.rules()[definition.id], enabled: true });
        this.publisher.commitEdit([definition.id]);
      });
    }
  }

  setValue(definition: RuleDefinition, text: string): void {
    if (this.state.locked()) return;
    const value = clampRuleValue(definition, numberIn(text));
    const draft = this.state.reviewDraft();
    if (draft?.ruleId === definition.id) {
      this.state.reviewDraft.set({ ...draft, value });
      return;
    }
    this.stage([definition.id]);
    this.setEntry(definition, { ...this.state.rules()[definition.id], value });
  }

  setBreachAction(action: BreachAction): void {
    if (this.state.locked() || action === this.state.breachAction()) return;
    this.stage([BREACH_ACTION_ID]);
    this.state.breachAction.set(action);
  }

  applyPreset(preset: RulePreset): void {
    if (this.state.locked()) return;
    this.askConfirm(`Apply the ${preset.name} preset?`, presetBody(preset), () => {
      for (const definition of RULE_DEFINITIONS) {
        const value = preset.values[definition.id];
        const entry = this.state.rules()[definition.id];
        this.state.setCommittedEntry(
          definition.id,
          value === undefined ? { ...entry, enabled: false } : { enabled: true, value: clampRuleValue(definition, value) },
        );
      }
      this.publisher.commitEdit(RULE_DEFINITIONS.map((definition) => definition.id));
    });
  }

  saveRules(): void {
    if (this.state.locked()) return;
    const ids = [...this.state.staged()];
    if (ids.length === 0) return;
    const tradingHours = this.state.rules().trading_hours;
    if (ids.includes('trading_hours') && tradingHours.enabled) {
      const rules = this.state.ruleSet(this.state.displayedEntries(), this.state.breachAction());
      if (isBlockedByEtWindow(rules.time_windows)) {
        this.askConfirm('Turn on protection now?', protectNowBody(tradingHours.value), () => this.publishStagedRules(ids));
        return;
      }
    }
    this.publishStagedRules(ids);
  }

  /** The value a rule's field shows: the review draft's while it concerns the rule. */
  valueOf(definition: RuleDefinition): number {
    const draft = this.state.reviewDraft();
    if (draft?.ruleId === definition.id) return draft.value;
    return this.state.rules()[definition.id]?.value ?? definition.configValue;
  }

  private publishStagedRules(ids: readonly EditId[]): void {
    const state = this.state;
    state.staged.update((staged) => staged.filter((id) => !ids.includes(id)));
    for (const id of ids) {
      if (id === BREACH_ACTION_ID) state.stagedBreachActionBaseline = null;
      else state.stagedBaselines.delete(id);
    }
    if (ids.includes(BREACH_ACTION_ID)) state.storeBreachAction();
    this.publisher.commitEdit(ids);
  }

  /** Marks ids as edited by hand; the first edit of an id keeps its baseline. */
  private stage(ids: readonly EditId[]): void {
    const state = this.state;
    for (const id of ids) {
      if (state.isStaged(id)) continue;
      if (id === BREACH_ACTION_ID) state.stagedBreachActionBaseline = state.breachAction();
      else state.stagedBaselines.set(id, { ...state.rules()[id] });
      state.staged.update((staged) => [...staged, id]);
    }
  }

  private setEntry(definition: RuleDefinition, entry: { enabled: boolean; value: number }): void {
    this.state.rules.update((rules) => ({ ...rules, [definition.id]: entry }));
  }
}
