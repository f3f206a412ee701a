import { ChangeDetectionStrategy, Component, OnInit, inject, input, output, signal } from '@angular/core';
import { DaemonService } from '../core/daemon/daemon.service';
import { ProtectionPlanService } from '../core/plan/protection-plan.service';
import { historyPeriodLabel, periodLabel } from './history-rows';
import { planSource } from './plan-draft';

/**
 * Step 5: a protection plan from the closed trades (the latest, or a new one from fresh history)
 * and its findings. A plan that cannot be built says so and lets the trader try again or go on
 * to set the rules by hand.
 */
@Component({
  selector: 'app-what-we-learned-step',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @if (plans.plan(); as plan) {
      @if (plan.kind === 'starter') {
        <h3 class="font-semibold">We need more trades to learn what fits you</h3>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">We made a basic starting plan. You can change every limit before turning it on.</p>
        <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="plan-history">{{ historyPeriod(plans.historyImport()) }}</p>
      } @else {
        <p class="text-sm text-zinc-500 dark:text-zinc-400">We looked only at your closed trades. Here are the habits your plan can help with.</p>
        @for (weakness of plan.weaknesses; track weakness.id) {
          <div class="mt-3 rounded-lg border border-zinc-200 p-3 dark:border-zinc-800" data-testid="finding">
            <p class="font-medium">{{ weakness.title }}</p>
            <p class="text-sm">{{ weakness.message }}</p>
            <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ period(weakness.period ?? plan.period) }}</p>
          </div>
        }
      }
    } @else if (failed()) {
      <div class="rounded-xl border border-red-300 bg-red-50 p-4 text-sm text-red-800 dark:border-red-800 dark:bg-red-950 dark:text-red-100"
           role="alert" data-testid="plan-failed">
        <p class="font-medium">We couldn't build your plan.</p>
        <p>Try again, or continue and set your rules yourself.</p>
        <div class="mt-3 flex flex-wrap gap-2">
          <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 font-medium text-white" data-testid="plan-retry" (click)="retry()">Try again</button>
          <button type="button" class="rounded-lg border border-zinc-300 bg-white px-4 py-2 text-zinc-900 dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100"
                  data-testid="plan-skip" (click)="skipped.emit()">Continue without a plan</button>
        </div>
      </div>
    } @else {
      <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="plan-building">Building your plan from your closed trades…</p>
    }
  `,
})
export class WhatWeLearnedStepComponent implements OnInit {
  protected readonly plans = inject(ProtectionPlanService);
  private readonly daemon = inject(DaemonService);
  readonly freshHistory = input(false);
  /** The trader goes on without the plan that could not be built. */
  readonly skipped = output<void>();
  protected readonly failed = signal(false);
  protected readonly period = periodLabel;
  protected readonly historyPeriod = historyPeriodLabel;

  ngOnInit(): void {
    void this.open(this.freshHistory());
  }

  protected retry(): void {
    this.failed.set(false);
    void this.open(false);
  }

  /** `fresh`: the plan is built anew from the history even when an older one exists. */
  private async open(fresh: boolean): Promise<void> {
    if (!fresh && this.plans.plan()) return;
    if (fresh) {
      this.plans.plan.set(null);
    } else if (await this.plans.loadLatestPlan().catch(() => null)) {
      return;
    }
    const history = this.plans.historyImport() ?? (await this.plans.loadHistoryImport().catch(() => null));
    const feed = this.daemon.feed() ?? (await this.daemon.getFeed(true).catch(() => null));
    const source = planSource(history, feed?.accounts ?? []);
    const plan = source
      ? await this.plans.generatePlan({ broker: source.broker, account: source.account, currency: source.currency }).catch(() => null)
      : null;
    if (!plan) this.failed.set(true);
  }
}
