import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { RouterLink } from '@angular/router';
import { AuthService } from '../core/session/auth.service';
import { CloudRulesService } from '../core/cloud/cloud-rules.service';
import { DaemonService } from '../core/daemon/daemon.service';
import { LockStateService } from '../lock/lock-state.service';
import { isRuleBreak } from '../lock/lock-reason';
import { ProtectionPlanService } from '../core/plan/protection-plan.service';
import { ProtectionPlan } from '../core/plan/plan-records';
import { DailyInsight, InsightsEnvelope } from '../insights/insights-records';
import { plural } from '../shared/plural';
import { breakInForceBegan, lockCouldBeginFrom, monthCounts, planSourceChanged } from './widget-figures';

/** The protection plan's state and this month's discipline counts. */
@Component({
  selector: 'app-home-protection-summary',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterLink],
  template: `
    <div class="grid grid-cols-[repeat(auto-fit,minmax(16rem,1fr))] gap-3">
      <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="plan-health">
        <header class="flex items-center justify-between">
          <h2 class="font-semibold">Plan health</h2>
          <!-- Without a plan there is nothing to call on or to review. -->
          @if (plans.plan()) {
            <span class="rounded-full px-2 py-0.5 text-xs font-medium" data-testid="plan-badge"
                  [class]="rulesOn() ? 'bg-green-100 text-green-800 dark:bg-green-950 dark:text-green-200' : 'bg-orange-100 text-orange-800 dark:bg-orange-950 dark:text-orange-200'">
              {{ rulesOn() ? 'On' : 'Review' }}</span>
          }
        </header>
        @if (plans.plan(); as plan) {
          @if (rulesOn()) {
            <p class="mt-2 font-medium">Your rules are on</p>
            <p class="text-sm text-zinc-500 dark:text-zinc-400">{{ ruleCount(plan) }} plan rules · cloud confirmed</p>
          } @else {
            <p class="mt-2 font-medium">Your plan is ready to review</p>
            <a class="text-sm font-medium text-orange-700 dark:text-orange-500" routerLink="/app/rules" [queryParams]="{ plan: plan.id }">Review rules →</a>
          }
        } @else {
          <p class="mt-2 text-sm text-zinc-500 dark:text-zinc-400">No protection plan yet.</p>
        }
        @if (sourceChanged()) {
          <p class="mt-3 rounded-lg bg-amber-50 p-2 text-sm dark:bg-amber-950" data-testid="plan-source-changed">
            New closed trades are ready to check
            <a class="ml-1 font-medium text-orange-700 dark:text-orange-500" routerLink="/app/insights" [queryParams]="{ tab: 'rule-lab' }">See what changed →</a>
          </p>
        }
      </section>
      <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="this-month">
        <header class="flex flex-wrap items-baseline gap-x-3">
          <h2 class="font-semibold">This month</h2>
          @if (dailyUnread()) {
            <span class="text-xs font-medium text-amber-700 dark:text-amber-300" data-testid="month-unavailable">Metrics unavailable</span>
          }
        </header>
        <!-- Analyses that could not be read are no month without a break: no count stands in for them. -->
        @if (!dailyUnread()) {
          <ul class="mt-2 space-y-1 text-sm">
            <li>{{ breachesText() }}</li>
            <li>{{ selfStopsText() }}</li>
            <li>{{ streakText() }} without a rule break</li>
          </ul>
        }
        <a class="mt-2 inline-block text-sm font-medium text-orange-700 dark:text-orange-500" routerLink="/app/insights" [queryParams]="{ tab: 'reports' }">See my full month →</a>
      </section>
    </div>
  `,
})
export class HomeProtectionSummaryComponent {
  protected readonly plans = inject(ProtectionPlanService);
  private readonly cloud = inject(CloudRulesService);
  private readonly auth = inject(AuthService);

  readonly rulesOn = signal(false);
  private readonly daily = signal<DailyInsight | null>(null);
  /** The daily analyses could not be read. */
  protected readonly dailyUnread = signal(false);
  private readonly lockState = inject(LockStateService);
  private readonly daemon = inject(DaemonService);
  /**
   * The rule break whose lock holds now, by the earliest it could have begun, null when none
   * holds: the cloud's lock for a reason other than the schedule or a self-stop, else a breach
   * lock the service alone reports (by its release, its rule unknown).
   */
  private readonly breakInForce = computed((): { couldBeginFrom: Date | null } | null => {
    const reason = this.lockState.groupReason();
    if (this.lockState.anyLocked() && isRuleBreak(reason)) return { couldBeginFrom: lockCouldBeginFrom(reason, this.lockState.groupReasonUntil()) };
    const group = (this.daemon.status()?.brokers ?? []).find((entry) => entry.breach_locked);
    return group ? { couldBeginFrom: lockCouldBeginFrom(null, group.release_at === null ? null : group.release_at * 1000) } : null;
  });
  private readonly counts = computed(() => {
    const now = new Date();
    const inForce = this.breakInForce();
    return monthCounts(this.daily(), now, inForce ? breakInForceBegan(this.daily(), inForce.couldBeginFrom, now) : null);
  });
  readonly breaches = computed(() => this.counts().breaches);
  readonly selfStops = computed(() => this.counts().selfStops);
  readonly streak = computed(() => this.counts().streak);
  protected readonly sourceChanged = computed(() => planSourceChanged(this.plans.plan(), this.plans.historyImport()));
  protected readonly breachesText = computed(() => plural(this.breaches(), 'rule break', 'rule breaks'));
  protected readonly selfStopsText = computed(() => plural(this.selfStops(), 'time you stopped', 'times you stopped'));
  protected readonly streakText = computed(() => plural(this.streak(), 'day', 'days'));

  constructor() {
    void this.load();
  }

  /** A plan from the cloud may come without its rule list. */
  protected ruleCount(plan: ProtectionPlan): number {
    return plan.rules?.length ?? 0;
  }

  private async load(): Promise<void> {
    const [, , rules, daily] = await Promise.all([
      this.plans.loadLatestPlan().catch(() => null),
      this.plans.loadHistoryImport().catch(() => null),
      this.cloud.fetchDeviceRules(),
      this.auth.authGet<InsightsEnvelope<DailyInsight[]>>('/insights/daily'),
    ]);
    this.rulesOn.set(rules?.active === true);
    this.dailyUnread.set(daily === null);
    this.daily.set(Array.isArray(daily?.data) ? (daily.data[0] ?? null) : null);
  }
}
