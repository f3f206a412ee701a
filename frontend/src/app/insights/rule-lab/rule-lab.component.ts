import { ChangeDetectionStrategy, Component, OnInit, computed, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { accountDisplayName, heldSources } from '../../core/daemon/account-names';
import { DaemonService } from '../../core/daemon/daemon.service';
import { CapabilitySource } from '../../core/plan/plan-records';
import { RuleTestService } from '../../core/plan/rule-test.service';
import { brokerName } from '../../shared/broker-catalogue';
import { mediumDateTime } from '../insights-derivations';
import { PlanRecommendationsComponent } from './plan-recommendations.component';
import { PropChallengeComponent } from './prop-challenge.component';
import { acceptedLimit, curvePath, dayAfter, impactLabel, money, ruleLabLabel, testBlocker, testRange } from './rule-lab-helpers';

interface CurvePoint {
  pnl: number;
}

interface RunGroup {
  currency: string;
  actualPnl: number;
  disciplinedPnl: number;
  estimatedImpact: number;
  actualCurve?: CurvePoint[];
  disciplinedCurve?: CurvePoint[];
  evidence?: { eligibleTrades?: number; sessions?: number; triggerOpportunities?: number };
  confidence?: string;
}

interface RunResult {
  rules?: Array<{ id: string }>;
  groups?: RunGroup[];
}

const DEFAULT_RULE = 'max_trades';

/** Replays one rule against the account's past trades and hands a result to the rules page for review. */
@Component({
  selector: 'app-rule-lab',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  imports: [PlanRecommendationsComponent, PropChallengeComponent],
  template: `
    <div class="space-y-5">
      <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="rule-lab">
        <h3 class="font-semibold">Test a rule on my past trades</h3>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">See what would have changed if one Velbrook rule had been used before. This tests your habits, not a trading strategy.</p>

        @if (capabilities(); as caps) {
          <div class="mt-3 flex flex-wrap gap-2 text-xs">
            <span class="rounded-full bg-zinc-100 px-2 py-0.5 dark:bg-zinc-800" data-testid="chip-ready">{{ caps.eligibleTrades ?? 0 }} trades ready</span>
            <span class="rounded-full bg-zinc-100 px-2 py-0.5 dark:bg-zinc-800" data-testid="chip-skipped">{{ caps.ineligibleTrades ?? 0 }} rows skipped</span>
            <span class="rounded-full bg-zinc-100 px-2 py-0.5 dark:bg-zinc-800" data-testid="chip-checked">Checked {{ checked(caps.checkedAt) }}</span>
          </div>
          <div class="mt-3 grid gap-3 sm:grid-cols-2 lg:grid-cols-5">
            <label class="text-sm">Account
              <select class="mt-1 block w-full rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900" data-testid="lab-source"
                      (change)="selectSource($any($event.target).value)">
                @for (source of sources(); track $index) {
                  <option [value]="$index" [selected]="$index === sourceIndex()">{{ brokerName(source.broker) }} · {{ accountName(source) }} · {{ source.currency }}</option>
                }
              </select>
            </label>
            <label class="text-sm">Rule
              <select class="mt-1 block w-full rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900" data-testid="lab-rule"
                      (change)="selectRule($any($event.target).value)">
                @for (id of caps.supportedRules ?? []; track id) {
                  <option [value]="id" [selected]="id === ruleId()">{{ label(id) }}</option>
                }
              </select>
            </label>
            <label class="text-sm">Limit
              <input type="number" min="1" class="mt-1 block w-full rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900"
                     data-testid="lab-limit" [value]="value()" (change)="changeValue($any($event.target).value)" />
            </label>
            <label class="text-sm">From
              <input type="date" class="mt-1 block w-full rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900"
                     data-testid="lab-from" [value]="from()" (change)="changeFrom($any($event.target).value)" />
            </label>
            <label class="text-sm">To
              <input type="date" class="mt-1 block w-full rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900"
                     data-testid="lab-to" [value]="to()" (change)="changeTo($any($event.target).value)" />
            </label>
          </div>
          <button type="button" class="mt-3 rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
                  data-testid="lab-run" [disabled]="tests.busy() || blocker() !== null" aria-describedby="lab-blocker" (click)="run()">
            {{ tests.busy() ? 'Testing…' : 'Test this rule' }}</button>
          @if (blocker(); as reason) {
            <p id="lab-blocker" class="mt-2 text-sm text-zinc-500 dark:text-zinc-400" data-testid="lab-blocker">{{ reason }}</p>
          }
        }
        @if (tests.error(); as error) {
          <p class="mt-3 text-sm text-red-600 dark:text-red-500" role="alert" data-testid="lab-error">{{ error }}</p>
          @if (!capabilities()) {
            <button type="button" class="mt-2 rounded-lg border border-zinc-300 px-3 py-1.5 text-sm disabled:opacity-50 dark:border-zinc-700"
                    data-testid="lab-capabilities-retry" [disabled]="loadingCapabilities()" (click)="ngOnInit()">Try again</button>
          }
        }
        @if (groups().length > 0) {
          <div class="mt-4 grid gap-3 md:grid-cols-2">
            @for (group of groups(); track group.currency) {
              <div class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="lab-group">
                <div class="grid grid-cols-3 gap-2 text-sm">
                  <div><p class="text-xs text-zinc-500 dark:text-zinc-400">Actual</p><p class="font-semibold" [attr.aria-label]="'Actual: ' + money(group.actualPnl, group.currency)">{{ money(group.actualPnl, group.currency) }}</p></div>
                  <div><p class="text-xs text-zinc-500 dark:text-zinc-400">With this rule</p><p class="font-semibold" [attr.aria-label]="'With this rule: ' + money(group.disciplinedPnl, group.currency)">{{ money(group.disciplinedPnl, group.currency) }}</p></div>
                  <div><p class="text-xs text-zinc-500 dark:text-zinc-400">{{ impact(group.estimatedImpact) }}</p><p class="font-semibold text-orange-700 dark:text-orange-500" data-testid="lab-impact"
                       [attr.aria-label]="impact(group.estimatedImpact) + ': ' + money(group.estimatedImpact, group.currency)">{{ money(group.estimatedImpact, group.currency) }}</p></div>
                </div>
                <svg viewBox="0 0 100 40" preserveAspectRatio="none" class="mt-3 h-28 w-full" role="img" aria-label="Result with and without the rule">
                  <path [attr.d]="path(group.actualCurve)" fill="none" stroke="#9ca3af" stroke-width="1.4" vector-effect="non-scaling-stroke" />
                  <path [attr.d]="path(group.disciplinedCurve)" fill="none" stroke="#f97316" stroke-width="1.8" vector-effect="non-scaling-stroke" />
                </svg>
                <p class="mt-2 text-xs text-zinc-500 dark:text-zinc-400" data-testid="lab-evidence">{{ group.evidence?.eligibleTrades ?? 0 }} trades, {{ group.evidence?.sessions ?? 0 }} trading days, {{ group.evidence?.triggerOpportunities ?? 0 }} times the rule changed the replay · {{ group.confidence }} evidence</p>
                <p class="mt-1 text-xs text-zinc-500 dark:text-zinc-400">This is an estimate, not a promise. Later choices and market prices could have changed.</p>
                <button type="button" class="mt-2 text-sm font-medium text-orange-700 dark:text-orange-500 disabled:opacity-50" data-testid="lab-review"
                        [disabled]="reviewing()" (click)="review()">{{ reviewing() ? 'Opening review…' : 'Review this rule →' }}</button>
              </div>
            }
          </div>
        }
      </section>
      <app-plan-recommendations />
      <app-prop-challenge />
    </div>
  `,
})
export class RuleLabComponent implements OnInit {
  protected readonly tests = inject(RuleTestService);
  private readonly router = inject(Router);
  private readonly daemon = inject(DaemonService);

  protected readonly capabilities = this.tests.capabilities;
  /** The accounts the trader holds, as the dashboard lists them: a login's empty twin is none. */
  protected readonly sources = computed(() => heldSources(this.capabilities()?.sources ?? [], this.daemon.feed()?.accounts ?? []));
  readonly sourceIndex = signal(0);
  readonly ruleId = signal(DEFAULT_RULE);
  readonly value = signal(3);
  readonly from = signal('');
  readonly to = signal('');
  readonly reviewing = signal(false);
  protected readonly loadingCapabilities = signal(false);

  /** Why "Test this rule" cannot run, or null when it can. */
  protected readonly blocker = computed(() =>
    testBlocker({
      sources: this.sources().length,
      rules: this.capabilities()?.supportedRules?.length ?? 0,
      from: this.from(),
      to: this.to(),
    }),
  );
  private readonly result = computed(() => (this.tests.run()?.['result'] ?? null) as RunResult | null);
  protected readonly groups = computed(() => this.result()?.groups ?? []);

  async ngOnInit(): Promise<void> {
    this.loadingCapabilities.set(true);
    const caps = this.tests.capabilities() ?? (await this.tests.loadCapabilities());
    this.loadingCapabilities.set(false);
    if (!caps) return;
    // The Rule field shows the rule that is tested: when the cloud cannot test the default,
    // its first supported rule is both shown and tested.
    const supported = caps.supportedRules ?? [];
    if (supported.length > 0 && !supported.includes(this.ruleId())) this.ruleId.set(supported[0]);
    const range = testRange(caps.lastTradeAt);
    this.from.set(range.from);
    this.to.set(range.to);
  }

  selectSource(option: string): void {
    const index = Number(option);
    this.sourceIndex.set(Number.isInteger(index) && index >= 0 ? index : 0);
  }

  selectRule(id: string): void {
    this.ruleId.set(id);
  }

  changeValue(typed: string): void {
    this.value.set(acceptedLimit(typed, this.value()));
  }

  changeFrom(date: string): void {
    this.from.set(date);
  }

  changeTo(date: string): void {
    this.to.set(date);
  }

  async run(): Promise<void> {
    const source = this.sources()[this.sourceIndex()];
    if (!source || this.blocker() !== null) return;
    const body = {
      rules: [{ id: this.ruleId(), value: this.value() }],
      scope: { broker: source.broker, account: source.account, from: this.from(), to: dayAfter(this.to()) },
    };
    await this.tests.start(body).catch(() => undefined);
  }

  async review(): Promise<void> {
    const run = this.tests.run();
    const recommendationId = this.result()?.rules?.[0]?.id;
    if (!run || !recommendationId || this.reviewing()) return;
    this.reviewing.set(true);
    try {
      const review = (await this.tests.createReview(String(run['id']), recommendationId)) as { id?: string } | null;
      if (review?.id) await this.router.navigate(['/app/rules'], { queryParams: { review: review.id } });
    } catch {
      // A review that cannot be opened leaves the user on the tab.
    } finally {
      this.reviewing.set(false);
    }
  }

  /** The account by its name in the service's feed, never by a login's key. */
  protected accountName(source: CapabilitySource): string {
    return accountDisplayName(source.account, this.daemon.feed()?.accounts ?? []);
  }

  protected readonly brokerName = brokerName;

  protected label(id: string): string {
    return ruleLabLabel(id);
  }
  protected money(amount: number, currency: string): string {
    return money(amount, currency);
  }
  protected impact(estimatedImpact: number): string {
    return impactLabel(estimatedImpact);
  }
  protected path(points: CurvePoint[] | undefined): string {
    return curvePath(points ?? []);
  }
  protected checked(at: string | undefined): string {
    return at ? mediumDateTime(at) : '';
  }
}
