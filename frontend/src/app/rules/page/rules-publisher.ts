import { DestroyRef, Injectable, inject } from '@angular/core';
import { Router } from '@angular/router';
import { DaemonService } from '../../core/daemon/daemon.service';
import { isDesktopHost } from '../../core/host/host-bridge';
import { Logger } from '../../core/logging/logger';
import { CloudRulesService } from '../../core/cloud/cloud-rules.service';
import { ProtectionPlanService } from '../../core/plan/protection-plan.service';
import { RuleReviewService } from '../../core/plan/rule-review.service';
import { findRule } from '../rule-catalogue';
import { RuleId, fromDaemonRules, splitTimeWindows, stricterMerge } from '../rule-model';
import { resetLabel } from './eastern-rules-time';
import { RulesPageState } from './rules-page.state';
import { BREACH_ACTION_ID, EditId } from './rules-storage';

export const RULES_CHECK_MS = 15_000;
export const NOT_SYNCED_TEXT = 'Rules are armed on this device but not synced to the cloud yet — retrying automatically.';
export const REVIEW_RECEIPT_RETRY_TEXT = 'Your rule is saved. Velbrook is retrying the review receipt.';
export const PLAN_RECEIPT_RETRY_TEXT = 'Your rules are saved. Velbrook is retrying the plan receipt.';
export const SERVICE_UNREACHABLE_TEXT =
  "The protection service on this computer isn't answering, so it can't enforce these rules yet. Save them again once it's running.";
export const serviceRefusedText = (reason: string) => `The protection service on this computer refused these rules${reason ? `: ${reason}` : '.'}`;
export const SERVICE_DESKTOP_ONLY_TEXT =
  "This browser can't reach the protection service on your computer — only the Velbrook desktop app can.";

export function deferralNotice(effectiveAt: string | null | undefined, now = Date.now()): string {
  return `Some of your changes loosen today's rules — they take effect at ${resetLabel(effectiveAt, now)}. Today's stricter rules stay armed.`;
}

const failureText = (failure: unknown) => `Error: ${failure instanceof Error ? failure.message : String(failure)}`;

/**
 * Publishes the rules page's rules along two roads: a strictest-first merge to this machine's
 * service at once (a tightening is enforced now, a loosening never goes this way), and the
 * page's rules to the cloud with the version they are based on, which holds a loosening back
 * until the next reset. Takes over newer cloud rules without touching unsent or unsaved
 * edits, and completes the receipts of approved reviews and plans.
 */
@Injectable()
export class RulesPublisher {
  private readonly state = inject(RulesPageState);
  private readonly daemon = inject(DaemonService);
  private readonly cloud = inject(CloudRulesService);
  private readonly reviews = inject(RuleReviewService);
  private readonly plans = inject(ProtectionPlanService);
  private readonly router = inject(Router);
  private readonly destroyRef = inject(DestroyRef);
  private writes: Promise<void> = Promise.resolve();

  /** The page's start-up: polling, the first push and sync, and the 15-second check. */
  start(): void {
    this.daemon.startFeedPolling();
    if (this.state.armed()) void this.pushRules();
    void this.syncFromCloud().then(() => {
      if (this.state.dirty().size > 0) return this.writeCloud();
      if (this.state.pendingPlanAdoption?.canonicalVersion) return this.finishPlanAdoption();
      return undefined;
    });
    const timer = setInterval(() => void this.checkCloudRules(), RULES_CHECK_MS);
    this.destroyRef.onDestroy(() => clearInterval(timer));
  }

  commitEdit(ids: readonly EditId[]): void {
    this.state.addDirty(ids);
    void this.pushRules();
    void this.writeCloud();
  }

  async pushRules(): Promise<void> {
    const state = this.state;
    state.error.set(null);
    state.storeRules();
    try {
      const proposed = state.ruleSet(state.committedEntries(), state.committedBreachAction());
      const merged = state.effectiveRules ? stricterMerge(state.effectiveRules, proposed) : proposed;
      state.setEffectiveRules(merged);
      await this.daemon.setRules(merged);
      state.notInForce.set(null);
    } catch (failure) {
      if (isDesktopHost()) {
        // The shell's own text names the pipe; the trader is told what it means instead.
        const reason = failure instanceof Error ? failure.message : String(failure);
        state.notInForce.set(this.daemon.reachable() === false ? SERVICE_UNREACHABLE_TEXT : serviceRefusedText(reason));
      } else {
        Logger.warn('Rules not sent to the protection service:', failure);
        state.error.set(SERVICE_DESKTOP_ONLY_TEXT);
      }
    }
  }

  /** Queues one cloud write behind the ones before it, whatever their outcome. */
  writeCloud(): Promise<void> {
    const task = this.writes.then(() => this.writeOnce());
    this.writes = task.catch(() => undefined);
    return task;
  }

  async syncFromCloud(): Promise<void> {
    const state = this.state;
    const document = await this.cloud.fetchDeviceRulesFull();
    if (!document || document.version <= state.appliedRulesVersion) return;
    if (!document.rules) {
      state.appliedRulesVersion = document.version;
      return;
    }
    state.setEffectiveRules(document.rules);
    const display = document.pending?.rules ?? document.rules;
    const untouched = (id: EditId) => !state.dirty().has(id) && !state.isStaged(id);
    if (untouched(BREACH_ACTION_ID)) {
      state.breachAction.set(display.breach_action === 'close_then_block' ? 'close_then_block' : 'wait_until_flat');
      state.storeBreachAction();
    }
    state.pendingNotice.set(document.pending ? deferralNotice(document.pending.effective_at) : null);
    const inForce = new Map(fromDaemonRules(document.rules).map((entry) => [entry.rule_id, entry]));
    const shown = fromDaemonRules(display).filter((entry) => findRule(entry.rule_id) && untouched(entry.rule_id as RuleId));
    if (shown.length > 0) {
      state.rules.update((rules) => {
        const next = { ...rules };
        for (const entry of shown) {
          const id = entry.rule_id as RuleId;
          const stillInForce = inForce.get(id);
          const value = entry.enabled ? entry.value : stillInForce?.enabled ? stillInForce.value : findRule(id)!.configValue;
          next[id] = { enabled: entry.enabled, value };
        }
        return next;
      });
    }
    state.keptWindows = splitTimeWindows(display.time_windows ?? []).unrecognised;
    void this.pushRules();
    state.appliedRulesVersion = document.version;
  }

  async checkCloudRules(): Promise<void> {
    await this.syncFromCloud();
    if (this.state.dirty().size > 0) await this.writeCloud();
    if (this.state.pendingReview?.canonicalVersion) await this.finishRuleReview();
    if (this.state.pendingPlanAdoption?.canonicalVersion) await this.finishPlanAdoption();
  }

  async finishRuleReview(): Promise<void> {
    const pending = this.state.pendingReview;
    if (!pending?.canonicalVersion) return;
    try {
      await this.reviews.adopt(pending.id, pending.canonicalVersion);
      this.state.pendingReview = null;
      this.state.reviewDraft.set(null);
    } catch {
      this.state.error.set(REVIEW_RECEIPT_RETRY_TEXT);
    }
  }

  async finishPlanAdoption(): Promise<void> {
    const pending = this.state.pendingPlanAdoption;
    if (!pending?.canonicalVersion) return;
    try {
      await this.plans.adoptPlanReview(pending.id, pending.canonicalVersion);
    } catch {
      this.state.error.set(PLAN_RECEIPT_RETRY_TEXT);
      return;
    }
    this.state.setPendingPlanAdoption(null);
    if (this.state.returnToSetup) await this.router.navigateByUrl('/app/setup');
  }

  private async writeOnce(): Promise<void> {
    const state = this.state;
    try {
      if (state.dirty().size === 0) return;
      if (state.appliedRulesVersion < 0) await this.syncFromCloud();
      for (let attempt = 0; attempt < 2; attempt++) {
        const ids = [...state.dirty()];
        const rules = state.ruleSet(state.committedEntries(), state.committedBreachAction());
        const result = await this.cloud.putDeviceRules(rules, Math.max(0, state.appliedRulesVersion));
        if (result.kind === 'failed') break;
        if (result.kind === 'conflict') {
          await this.syncFromCloud();
          continue;
        }
        state.pendingNotice.set(result.deferred.length > 0 ? deferralNotice(result.effectiveAt) : null);
        state.appliedRulesVersion = result.version;
        this.giveReceiptsTheVersion(ids, result.version);
        state.removeDirty(ids);
        await this.finishRuleReview();
        await this.finishPlanAdoption();
        return;
      }
      state.error.set(NOT_SYNCED_TEXT);
    } catch (failure) {
      state.error.set(failureText(failure));
    }
  }

  private giveReceiptsTheVersion(ids: readonly EditId[], version: number): void {
    const state = this.state;
    if (state.pendingReview && ids.includes(state.pendingReview.ruleId)) {
      state.pendingReview = { ...state.pendingReview, canonicalVersion: version };
    }
    const adoption = state.pendingPlanAdoption;
    if (adoption && adoption.ruleIds.some((id) => ids.includes(id))) {
      state.setPendingPlanAdoption({ ...adoption, canonicalVersion: version });
    }
  }
}
