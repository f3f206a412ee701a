import { ChangeDetectionStrategy, Component, OnInit, inject, input } from '@angular/core';
import { ProtectionPlanService } from '../rule-lab/protection-plan.service';
import { periodLabel } from './history-rows';

/** Step 5: a protection plan from the closed trades (the latest, or a new one from fresh history) and its findings. */
@Component({
  selector: 'app-what-we-learned-step',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @if (plans.plan(); as plan) {
      @if (plan.kind === 'starter') {
        <h3 class="font-semibold">We need more trades to learn what fits you</h3>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">We made a basic starting plan. You can change every limit before turning it on.</p>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Trade dates are not available yet.</p>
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
    } @else {
      <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="plan-building">Building your plan from your closed trades…</p>
    }
  `,
})
export class WhatWeLearnedStepComponent implements OnInit {
  protected readonly plans = inject(ProtectionPlanService);
  readonly freshHistory = input(false);
  protected readonly period = periodLabel;

  ngOnInit(): void {
    void this.open();
  }

  private async open(): Promise<void> {
    if (!this.freshHistory() && this.plans.plan()) return;
    if (this.freshHistory()) {
      this.plans.plan.set(null);
    } else if (await this.plans.loadLatestPlan().catch(() => null)) {
      return;
    }
    const history = this.plans.historyImport() ?? (await this.plans.loadHistoryImport().catch(() => null));
    const source = history?.progress.sources.find((s) => s.connected);
    if (!source) return;
    await this.plans.generatePlan({ broker: source.broker, account: source.account, currency: source.currency }).catch(() => null);
  }
}
