import { Injectable, computed, inject, signal } from '@angular/core';
import { AuthService } from '../core/session/auth.service';
import { disciplineScore, focusForPillars, pillarScores } from './discipline-score';
import { historyForView, scoreDeltaOf, sessionsOf, verdictOf, withFreshEntry } from './insights-derivations';
import {
  BehaviorPattern,
  BehavioralCostReport,
  DailyInsight,
  DataFreshness,
  InsightScope,
  InsightSource,
  InsightsEnvelope,
  LossReaction,
} from './insights-records';
import { InsightsViewService, ViewRequestFailed } from './insights-view.service';

export const ANALYZE_FAILED = 'Couldn’t analyze right now — check your connection and try again.';
export const INSIGHTS_NOT_LOADED = 'Couldn’t load your insights — check your connection and try again.';

/** A cost report answered inside the envelope's `data` or bare. */
export function costReportOf(reply: unknown): BehavioralCostReport | null {
  if (reply === null || typeof reply !== 'object') return null;
  const report = 'data' in reply ? (reply as { data: unknown }).data : reply;
  return report !== null && typeof report === 'object' ? (report as BehavioralCostReport) : null;
}

/** What the insights page loads, for which scope, and the figures worked out from it. */
@Injectable()
export class InsightsPageState {
  private readonly auth = inject(AuthService);
  private readonly views = inject(InsightsViewService);

  readonly now = new Date();
  readonly history = signal<DailyInsight[]>([]);
  readonly report = signal<BehavioralCostReport | null>(null);
  readonly lossReaction = signal<LossReaction | null>(null);
  readonly generating = signal(false);
  readonly genError = signal<string | null>(null);
  readonly scope = signal<InsightScope>({});
  readonly sources = signal<InsightSource[]>([]);
  readonly patterns = signal<BehaviorPattern[]>([]);
  readonly freshness = signal<DataFreshness>({ complete: false, staleSources: 0, checkedAt: '' });
  readonly loaded = signal(false);
  /** The analyses could not be read: that is no proof that nothing was analysed. */
  readonly loadFailed = signal(false);

  readonly daily = computed(() => this.history()[0] ?? null);
  readonly m = computed(() => this.daily()?.metrics ?? null);
  readonly verdict = computed(() => verdictOf(this.daily()));
  /** No score before anything was analysed: an empty day is no proof of discipline. */
  readonly score = computed(() => {
    const metrics = this.m();
    return metrics ? disciplineScore(metrics) : null;
  });
  readonly pillars = computed(() => pillarScores(this.m(), this.lossReaction()));
  readonly rulesScore = computed(() => this.pillars().find((pillar) => pillar.key === 'rules')?.score ?? null);
  readonly focus = computed(() => focusForPillars(this.pillars()));
  readonly patternCount = computed(() => this.report()?.findings?.length ?? 0);
  readonly scoreDelta = computed(() => scoreDeltaOf(this.history()));
  readonly sessions = computed(() => sessionsOf(this.history()));
  readonly showEmptyState = computed(() => this.loaded() && !this.loadFailed() && this.history().length === 0 && this.report() === null);

  /** Counts view requests, so that only the answer for the latest scope is applied. */
  private projectionSequence = 0;

  start(): void {
    this.loadFailed.set(false);
    void this.loadInitial();
    void this.loadCostReport();
  }

  async generateDaily(): Promise<void> {
    if (this.generating()) return;
    this.generating.set(true);
    this.genError.set(null);
    try {
      const reply = await this.auth.authPost<InsightsEnvelope<DailyInsight>>('/insights/daily', {});
      if (reply?.data) {
        this.history.update((history) => withFreshEntry(history, reply.data as DailyInsight));
        if (!(await this.loadProjection().catch(() => false))) await this.loadDaily();
      } else {
        this.genError.set(ANALYZE_FAILED);
      }
    } finally {
      this.generating.set(false);
    }
  }

  async selectScope(scope: InsightScope): Promise<void> {
    this.scope.set(scope);
    await this.loadProjection().catch(() => false);
  }

  async acknowledgePattern(id: string): Promise<void> {
    if (!(await this.views.acknowledge(id))) return;
    this.patterns.update((patterns) => patterns.map((pattern) => (pattern.id === id ? { ...pattern, acknowledged: true } : pattern)));
  }

  /** Applies the view of the current scope; false when there is none. */
  async loadProjection(): Promise<boolean> {
    const sequence = ++this.projectionSequence;
    const scope = this.scope();
    const view = await this.views.load(scope);
    if (sequence !== this.projectionSequence) return true;
    if (!view) return false;
    const history = historyForView(view, scope, this.now);
    this.sources.set(view.sources ?? []);
    this.freshness.set(view.freshness ?? { complete: false, staleSources: 0, checkedAt: '' });
    this.patterns.set(view.patterns ?? []);
    this.lossReaction.set(view.lossReaction ?? null);
    this.history.set(history);
    this.loadFailed.set(false);
    this.loaded.set(true);
    return true;
  }

  async loadDaily(): Promise<void> {
    const reply = await this.auth.authGet<InsightsEnvelope<DailyInsight[]>>('/insights/daily');
    this.loadFailed.set(reply === null);
    if (reply !== null) this.history.set(Array.isArray(reply.data) ? reply.data : []);
    this.loaded.set(true);
  }

  /** A view that could not be read is a failure to tell, with its retry, not an empty page; one that could not be applied falls back to the daily list. */
  private async loadInitial(): Promise<void> {
    let applied: boolean;
    try {
      applied = await this.loadProjection();
    } catch (failure) {
      if (failure instanceof ViewRequestFailed) {
        this.loadFailed.set(true);
        this.loaded.set(true);
      } else {
        await this.loadDaily();
      }
      return;
    }
    if (applied) return;
    await Promise.all([this.loadDaily(), this.loadLossReaction()]);
  }

  private async loadLossReaction(): Promise<void> {
    const reply = await this.auth.authGet<InsightsEnvelope<LossReaction>>('/insights/loss-reaction');
    this.lossReaction.set(reply?.data ?? null);
  }

  private async loadCostReport(): Promise<void> {
    this.report.set(costReportOf(await this.auth.authGet<unknown>('/ai/behavioral-cost')));
  }
}
