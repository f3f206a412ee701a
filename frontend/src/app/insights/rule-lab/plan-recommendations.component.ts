import { ChangeDetectionStrategy, Component, DestroyRef, OnInit, inject } from '@angular/core';
import { Router } from '@angular/router';
import { ProtectionPlanService } from '../../core/plan/protection-plan.service';
import { changeHeading, estimateText, scopeLine, valueText } from './recommendation-texts';
import { PlanChange, PlanRecommendation, RecommendationService } from './recommendation.service';

/** Every 15 s the list is reloaded, in case an event was missed. */
export const BACKSTOP_MS = 15_000;

/** The cloud's proposed rule changes, kept current by the event stream while the tab is open. */
@Component({
  selector: 'app-plan-recommendations',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  template: `
    @if (service.items().length > 0) {
      <section class="rounded-xl border border-orange-200 p-4 dark:border-orange-900" data-testid="plan-recommendations">
        <h3 class="font-semibold">Your plan may need an update</h3>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">New closed trades changed what we learned. Nothing changes unless you review and approve it in Rules.</p>
        @if (service.cachedAt(); as savedAt) {
          <p class="mt-2 text-sm text-amber-700 dark:text-amber-300" data-testid="offline-copy">Offline copy saved {{ savedAt }}. You can read it, but nothing can change until cloud checks finish.</p>
        }
        @if (!service.changesAllowed()) {
          <p class="mt-2 text-sm text-red-600 dark:text-red-500" data-testid="changes-locked">Protection is locked. You can read these ideas, but rules cannot change until the lock is over.</p>
        }
        @for (proposal of service.items(); track proposal.id) {
          <article class="mt-3 rounded-lg border border-zinc-200 p-3 dark:border-zinc-800" data-testid="recommendation">
            @if (proposal.stale) {
              <p class="text-sm text-amber-700 dark:text-amber-300">This suggestion is old because trade history changed. Refresh it before review.</p>
            }
            @for (change of proposal.comparison?.items ?? []; track $index) {
              <div class="mt-2 text-sm" data-testid="recommendation-change">
                <p class="font-semibold">{{ heading(change) }}</p>
                <p>{{ change.explanation }}</p>
                <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ scope(change) }}</p>
                <dl class="mt-2 grid grid-cols-[max-content_1fr] gap-x-6 gap-y-1 text-xs">
                  <dt class="text-zinc-500 dark:text-zinc-400">Current</dt><dd>{{ value(change.currentValue) }}</dd>
                  <dt class="text-zinc-500 dark:text-zinc-400">Suggested</dt><dd>{{ value(change.proposedValue) }}</dd>
                  <dt class="text-zinc-500 dark:text-zinc-400">Closed trades checked</dt><dd>{{ change.evidence?.before }} → {{ change.evidence?.after }} closed trades</dd>
                  <dt class="text-zinc-500 dark:text-zinc-400">Rule-breaking examples</dt><dd>{{ change.evidence?.triggerBefore }} → {{ change.evidence?.triggerAfter }} rule-breaking examples</dd>
                  <dt class="text-zinc-500 dark:text-zinc-400">Estimated protection</dt>
                  <dd>{{ estimate(change.estimate?.protectionBefore, change) }} → {{ estimate(change.estimate?.protectionAfter, change) }}</dd>
                  <dt class="text-zinc-500 dark:text-zinc-400">Estimated trade-off</dt>
                  <dd>{{ estimate(change.estimate?.tradeoffBefore, change) }} → {{ estimate(change.estimate?.tradeoffAfter, change) }}</dd>
                </dl>
                <p class="mt-2 text-xs text-zinc-500 dark:text-zinc-400">These are past estimates, not promises.</p>
                <p class="text-xs text-zinc-500 dark:text-zinc-400">Starts only after you review and approve it in Rules.</p>
              </div>
            }
            <div class="mt-3 flex flex-wrap gap-2">
              <button type="button" class="rounded-lg bg-orange-700 px-3 py-1.5 text-sm font-medium text-white disabled:opacity-50" data-testid="recommendation-review"
                      [disabled]="!proposal.canReview" (click)="review(proposal)">Review change</button>
              <button type="button" class="rounded-lg border border-zinc-300 px-3 py-1.5 text-sm dark:border-zinc-700" data-testid="recommendation-snooze"
                      (click)="choose(proposal, 'snooze')">Remind me tomorrow</button>
              <button type="button" class="rounded-lg border border-zinc-300 px-3 py-1.5 text-sm dark:border-zinc-700" data-testid="recommendation-dismiss"
                      (click)="choose(proposal, 'dismiss')">Dismiss</button>
            </div>
          </article>
        }
      </section>
    }
  `,
})
export class PlanRecommendationsComponent implements OnInit {
  protected readonly service = inject(RecommendationService);
  private readonly plans = inject(ProtectionPlanService);
  private readonly router = inject(Router);
  private readonly destroyRef = inject(DestroyRef);
  private flight: Promise<void> | null = null;

  ngOnInit(): void {
    const stopWatch = this.service.watchChanges(() => this.loadCloudChoices());
    const backstop = setInterval(() => void this.loadCloudChoices(), BACKSTOP_MS);
    this.destroyRef.onDestroy(() => {
      stopWatch();
      clearInterval(backstop);
    });
    void this.service
      .refresh()
      .catch(() => undefined)
      .then(() => this.loadCloudChoices());
  }

  /** One load at a time: the stream, the backstop and the first load share it. */
  loadCloudChoices(): Promise<void> {
    this.flight ??= this.service
      .load()
      .catch(() => undefined)
      .finally(() => {
        this.flight = null;
      });
    return this.flight;
  }

  async review(proposal: PlanRecommendation): Promise<void> {
    if (!proposal.canReview) return;
    try {
      const answer = await this.service.review(proposal.id);
      const planReview = await this.plans.createPlanReview(answer.id);
      await this.router.navigate(['/app/rules'], { queryParams: { planReview: planReview.id } });
    } catch {
      // The page stays; the proposal can be tried again.
    }
  }

  async choose(proposal: PlanRecommendation, choice: 'snooze' | 'dismiss'): Promise<void> {
    await this.service.choose(proposal.id, proposal.version, choice).catch(() => undefined);
  }

  protected heading(change: PlanChange): string {
    return changeHeading(change);
  }
  protected scope(change: PlanChange): string {
    return scopeLine(change.scope ?? { broker: '', account: '', currency: '' });
  }
  protected value(value: unknown): string {
    return valueText(value);
  }
  protected estimate(amount: number | null | undefined, change: PlanChange): string {
    return estimateText(amount, change.estimate?.currency ?? 'USD');
  }
}
