import { Injectable, inject, signal } from '@angular/core';
import { AuthService } from '../session/auth.service';
import { AnalysisJobService } from './analysis-job.service';
import { HistoryImport, PlanRule, PlanScope, ProtectionPlan, RuleLabEnvelope, encodeId, ruleLabData, strictRuleLabData } from './plan-records';

export const HISTORY_NOT_READY = 'History is not ready yet.';
export const PLAN_NOT_READY = 'Your plan is not ready yet.';
export const PLAN_NOT_SAVED = 'Your plan could not be saved.';
export const PLAN_NOT_REVIEWABLE = 'This plan is not ready to review.';
export const SHARE_NOT_CREATED = 'The private link could not be created.';
export const PLAN_RECEIPT_NOT_SAVED = 'Your plan receipt could not be saved.';

/** The data of a strict rule-lab call, or the failure text when there is none (a transport failure included). */
/** The trade-history import, the current protection plan, and plan reviews and shares. */
@Injectable({ providedIn: 'root' })
export class ProtectionPlanService {
  private readonly auth = inject(AuthService);
  private readonly jobs = inject(AnalysisJobService);

  readonly historyImport = signal<HistoryImport | null>(null);
  readonly plan = signal<ProtectionPlan | null>(null);
  readonly busy = signal(false);
  readonly error = signal<string | null>(null);

  async loadHistoryImport(): Promise<HistoryImport | null> {
    return this.withBusy(async () => {
      const data = ruleLabData(await this.auth.authGet<RuleLabEnvelope<HistoryImport>>('/rule-lab/imports/current'));
      this.historyImport.set(data);
      if (data === null) this.error.set(HISTORY_NOT_READY);
      return data;
    });
  }

  startHistoryImport(): Promise<HistoryImport> {
    return this.postImport('/rule-lab/imports');
  }

  refreshHistoryImport(): Promise<HistoryImport> {
    return this.postImport('/rule-lab/imports/refresh');
  }

  async loadLatestPlan(): Promise<ProtectionPlan | null> {
    return this.takePlan(await this.auth.authGet<RuleLabEnvelope<ProtectionPlan>>('/rule-lab/plans/latest'));
  }

  async loadPlan(id: string): Promise<ProtectionPlan | null> {
    return this.takePlan(await this.auth.authGet<RuleLabEnvelope<ProtectionPlan>>(`/rule-lab/plans/${encodeId(id)}`));
  }

  async generatePlan(scope: Omit<PlanScope, 'enforcementMode'>): Promise<ProtectionPlan> {
    const resultId = await this.jobs.run('plan', { scope });
    const plan = await this.loadPlan(resultId);
    if (!plan) throw new Error(PLAN_NOT_READY);
    return plan;
  }

  async updatePlan(id: string, version: number, rules: PlanRule[]): Promise<ProtectionPlan> {
    const request = this.auth.authPutStrict<RuleLabEnvelope<ProtectionPlan>>(`/rule-lab/plans/${encodeId(id)}`, { version, rules });
    const plan = await strictRuleLabData(request, PLAN_NOT_SAVED);
    this.plan.set(plan);
    return plan;
  }

  createPlanReview(id: string): Promise<{ id: string } & Record<string, unknown>> {
    return strictRuleLabData(this.auth.authPostStrict(`/rule-lab/plans/${encodeId(id)}/review`, {}), PLAN_NOT_REVIEWABLE);
  }

  /** Needs `success` only: the link's token is read by the caller. */
  async sharePlan(id: string, options: unknown): Promise<{ token?: string }> {
    const reply = await this.auth
      .authPostStrict<RuleLabEnvelope<{ token?: string }>>('/rule-lab/shares', { sourceType: 'plan', sourceId: id, options })
      .catch(() => null);
    if (reply?.success !== true) throw new Error(SHARE_NOT_CREATED);
    return reply.data ?? {};
  }

  async loadPlanReview<T = unknown>(id: string): Promise<T | null> {
    return ruleLabData(await this.auth.authGet<RuleLabEnvelope<T>>(`/rule-lab/plan-reviews/${encodeId(id)}`));
  }

  async adoptPlanReview(id: string, canonicalVersion: number): Promise<ProtectionPlan> {
    const request = this.auth.authPostStrict<RuleLabEnvelope<ProtectionPlan>>(`/rule-lab/plan-reviews/${encodeId(id)}/adopt`, {
      canonicalVersion,
    });
    const plan = await strictRuleLabData(request, PLAN_RECEIPT_NOT_SAVED);
    this.plan.set(plan);
    return plan;
  }

  private takePlan(reply: RuleLabEnvelope<ProtectionPlan> | null): ProtectionPlan | null {
    const plan = ruleLabData(reply);
    this.plan.set(plan);
    return plan;
  }

  private postImport(path: string): Promise<HistoryImport> {
    return this.withBusy(async () => {
      try {
        const data = await strictRuleLabData(this.auth.authPostStrict<RuleLabEnvelope<HistoryImport>>(path, {}), HISTORY_NOT_READY);
        this.historyImport.set(data);
        return data;
      } catch (failure) {
        this.error.set(HISTORY_NOT_READY);
        throw failure;
      }
    });
  }

  private async withBusy<T>(work: () => Promise<T>): Promise<T> {
    this.busy.set(true);
    this.error.set(null);
    try {
      return await work();
    } finally {
      this.busy.set(false);
    }
  }
}
