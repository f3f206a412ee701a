import { ChangeDetectionStrategy, Component, OnInit, computed, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { accountDisplayName, heldSources } from '../../core/daemon/account-names';
import { DaemonService } from '../../core/daemon/daemon.service';
import { ProtectionPlanService } from '../../core/plan/protection-plan.service';
import { CapabilitySource } from '../../core/plan/plan-records';
import { historyNeeds, pastRunLines, saferRuleName } from './challenge-texts';
import { CHALLENGE_NOT_LOADED, ChallengeResult, ChallengeRules, ChallengeRunBody, ChallengeService, ChallengeTemplate } from './challenge.service';

export const CHALLENGE_RUN_FAILED = 'We could not check this challenge. Check the numbers and try again.';
export const CHALLENGE_REVIEW_FAILED = 'New trades arrived. Check the challenge again before reviewing rules.';

type NumberField = 'startingBalance' | 'profitTarget' | 'drawdownAmount' | 'dailyLossLimit' | 'consistencyPercent' | 'minimumDays' | 'fees';
const NUMBER_FIELDS: ReadonlyArray<{ key: NumberField; label: string; hint?: string }> = [
  { key: 'startingBalance', label: 'Starting balance' },
  { key: 'profitTarget', label: 'Money I need to make' },
  { key: 'drawdownAmount', label: 'Most I can lose' },
  { key: 'dailyLossLimit', label: 'Daily loss limit' },
  { key: 'consistencyPercent', label: 'Biggest winning day can be', hint: 'Percent of total profit' },
  { key: 'minimumDays', label: 'Minimum trading days' },
  { key: 'fees', label: 'Challenge fee' },
];

const INPUT = 'mt-1 block w-full rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900';

/** Would the trader's real past trades have passed a prop challenge? Checked in the cloud. */
@Component({
  selector: 'app-prop-challenge',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="prop-challenge">
      <h3 class="font-semibold">Can I pass my prop challenge?</h3>
      <p class="text-sm text-zinc-500 dark:text-zinc-400">Use your real past trades to see what would have happened.</p>
      @if (error(); as text) {
        <p class="mt-3 rounded-lg border border-red-300 bg-red-50 p-3 text-sm text-red-800 dark:border-red-800 dark:bg-red-950 dark:text-red-100"
           role="alert" data-testid="challenge-error">{{ text }}</p>
      }
      @if (loadFailed()) {
        <button type="button" class="mt-3 rounded-lg border border-zinc-300 px-3 py-1.5 text-sm disabled:opacity-50 dark:border-zinc-700"
                data-testid="challenge-retry" [disabled]="busy()" (click)="ngOnInit()">Retry</button>
      }
      @if (rules(); as form) {
        <div class="mt-3 grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
          <label class="text-sm">My trading account
            <select [class]="input" data-testid="challenge-source" (change)="chooseSource(+$any($event.target).value)">
              @for (source of sources(); track $index) {
                <option [value]="$index" [selected]="$index === sourceIndex()">{{ accountName(source) }}</option>
              }
            </select>
          </label>
          <label class="text-sm">Challenge rules
            <select [class]="input" data-testid="challenge-template" (change)="chooseTemplate(+$any($event.target).value)">
              @for (template of templates(); track $index) {
                <option [value]="$index" [selected]="$index === templateIndex()">{{ template.name }} · {{ template.version }}</option>
              }
            </select>
          </label>
          @for (field of numberFields; track field.key) {
            <label class="text-sm">{{ field.label }}
              <input type="number" [class]="input" [attr.data-testid]="'challenge-' + field.key" [value]="form[field.key]"
                     (change)="change(field.key, $any($event.target).value)" />
              @if (field.hint) {
                <span class="text-xs text-zinc-500 dark:text-zinc-400">{{ field.hint }}</span>
              }
            </label>
          }
          <label class="text-sm">How the loss line moves
            <select [class]="input" data-testid="challenge-drawdownType" (change)="change('drawdownType', $any($event.target).value)">
              <option value="end_of_day" [selected]="form.drawdownType === 'end_of_day'">Moves after each trading day</option>
              <option value="intraday" [selected]="form.drawdownType === 'intraday'">Moves during the day</option>
            </select>
          </label>
          <label class="text-sm">Challenge timezone
            <input type="text" [class]="input" data-testid="challenge-timezone" [value]="form.timezone" (change)="change('timezone', $any($event.target).value)" />
          </label>
          <div class="text-sm">Rules version
            <p class="mt-1 py-1 text-zinc-500 dark:text-zinc-400" data-testid="challenge-version">{{ form.templateVersion }}</p>
          </div>
        </div>
        <button type="button" class="mt-3 rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
                data-testid="challenge-run" [disabled]="busy() || sources().length === 0" (click)="run()">{{ busy() ? 'Checking…' : 'Check my past trades' }}</button>
      }
      @if (result(); as answer) {
        @let r = answer.result;
        <div class="mt-4 space-y-3 rounded-xl border border-zinc-200 p-4 text-sm dark:border-zinc-800" data-testid="challenge-result">
          <div>
            <p class="font-semibold">Using your real past trades</p>
            <p data-testid="challenge-passes">You would have passed {{ r.historical.passes }} out of {{ r.historical.attempts }} times.</p>
          </div>
          @if (r.future; as future) {
            <div data-testid="challenge-future">
              <p class="font-semibold">If you trade the same way again</p>
              <p>About {{ future.low }} to {{ future.high }} chances out of 100</p>
              <p class="text-xs text-zinc-500 dark:text-zinc-400">This is an estimate, not a promise.</p>
              <details class="mt-1 text-xs">
                <summary class="cursor-pointer">How did we work this out?</summary>
                <p>{{ future.simulations }} tries using whole trading days, {{ r.evidence.eligibleTrades }} real trades, and model {{ future.modelVersion }}.</p>
              </details>
            </div>
          } @else {
            <div data-testid="challenge-needs">
              <p>We need more trading history before showing a future chance.</p>
              @for (line of needs(answer); track line) {
                <p>{{ line }}</p>
              }
            </div>
          }
          <div data-testid="challenge-runs">
            <p class="font-semibold">What your past trades ran into</p>
            @for (line of runLines(r.historical.runs ?? []); track $index) {
              <p>{{ line }}</p>
            } @empty {
              <p>No past challenge-rule failures were found in this small sample.</p>
            }
          </div>
          <div>
            <p class="font-semibold">A safer plan to review</p>
            @for (rec of r.recommendations ?? []; track $index) {
              <div class="mt-1 rounded-lg bg-zinc-50 p-2 dark:bg-zinc-900" data-testid="challenge-recommendation">
                <p class="font-semibold">{{ ruleName(rec.id) }}: {{ rec.value }}</p>
                <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ rec.why }}</p>
              </div>
            }
          </div>
          @if (r.planComparison; as comparison) {
            <div class="grid gap-2 sm:grid-cols-2" data-testid="challenge-comparison">
              <div><p class="font-semibold">Your current plan</p><p>{{ comparison.current.low }} to {{ comparison.current.high }} chances out of 100</p></div>
              <div><p class="font-semibold">With the safer plan</p><p>{{ comparison.safer.low }} to {{ comparison.safer.high }} chances out of 100</p></div>
              <p class="text-xs text-zinc-500 dark:text-zinc-400 sm:col-span-2">{{ comparison.disclosure }}</p>
            </div>
          }
          <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white" data-testid="challenge-review"
                  (click)="review()">Review this plan in Rules</button>
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Only discipline and risk rules are suggested. Velbrook never tells you what to buy or sell.</p>
        </div>
      }
    </section>
  `,
})
export class PropChallengeComponent implements OnInit {
  private readonly challenges = inject(ChallengeService);
  private readonly plans = inject(ProtectionPlanService);
  private readonly router = inject(Router);
  private readonly daemon = inject(DaemonService);

  protected readonly input = INPUT;
  protected readonly numberFields = NUMBER_FIELDS;
  readonly templates = signal<ChallengeTemplate[]>([]);
  private readonly loadedSources = signal<CapabilitySource[]>([]);
  /** The accounts the trader holds, as the dashboard lists them: a login's empty twin is none. */
  readonly sources = computed(() => heldSources(this.loadedSources(), this.daemon.feed()?.accounts ?? []));
  readonly templateIndex = signal(0);
  readonly sourceIndex = signal(0);
  readonly usingTemplate = signal(true);
  readonly rules = signal<ChallengeRules | null>(null);
  readonly result = signal<ChallengeResult | null>(null);
  readonly busy = signal(false);
  readonly error = signal<string | null>(null);
  readonly loadFailed = signal(false);
  /** Changes with every edit of the form, so that an answer for older values is dropped. */
  private formVersion = 0;

  /** Loads the templates and accounts; a failed load says so and is offered again. */
  async ngOnInit(): Promise<void> {
    this.busy.set(true);
    this.error.set(null);
    this.loadFailed.set(false);
    try {
      const { templates, sources } = await this.challenges.load();
      this.templates.set(templates);
      this.loadedSources.set(sources);
      if (templates.length > 0) this.rules.set({ ...templates[0].rules });
    } catch {
      this.error.set(CHALLENGE_NOT_LOADED);
      this.loadFailed.set(true);
    } finally {
      this.busy.set(false);
    }
  }

  chooseTemplate(index: number): void {
    this.templateIndex.set(index);
    const template = this.templates()[index];
    if (!template) return;
    this.formChanged();
    this.rules.set({ ...template.rules });
    this.usingTemplate.set(true);
  }

  chooseSource(index: number): void {
    this.sourceIndex.set(index);
    this.formChanged();
  }

  change(field: keyof ChallengeRules, typed: string): void {
    const rules = this.rules();
    if (!rules) return;
    const value = field === 'drawdownType' || field === 'timezone' || field === 'templateVersion' ? typed : typed === '' ? 0 : Number(typed);
    this.rules.set({ ...rules, [field]: value });
    this.usingTemplate.set(false);
    this.formChanged();
  }

  async run(): Promise<void> {
    const source = this.sources()[this.sourceIndex()];
    const rules = this.rules();
    if (!source || !rules || this.busy()) return;
    const template = this.templates()[this.templateIndex()];
    const scope = { broker: source.broker, account: source.account, currency: source.currency };
    const body: ChallengeRunBody =
      this.usingTemplate() && template ? { scope, templateId: template.id, templateVersion: template.version } : { scope, custom: rules };
    const version = this.formVersion;
    this.busy.set(true);
    this.error.set(null);
    try {
      const answer = await this.challenges.run(body);
      if (version === this.formVersion) this.result.set(answer);
    } catch {
      if (version === this.formVersion) this.error.set(CHALLENGE_RUN_FAILED);
    } finally {
      this.busy.set(false);
    }
  }

  async review(): Promise<void> {
    const result = this.result();
    if (!result) return;
    try {
      const plan = await this.challenges.review(result.id);
      const planReview = await this.plans.createPlanReview(plan.id);
      await this.router.navigate(['/app/rules'], { queryParams: { planReview: planReview.id } });
    } catch {
      this.error.set(CHALLENGE_REVIEW_FAILED);
    }
  }

  /** The account by its name in the service's feed, never by a login's key. */
  protected accountName(source: CapabilitySource): string {
    return accountDisplayName(source.account, this.daemon.feed()?.accounts ?? [], source.label);
  }

  protected needs(answer: ChallengeResult): string[] {
    return historyNeeds(answer.result.evidence);
  }
  protected readonly runLines = pastRunLines;
  protected ruleName(id: string): string {
    return saferRuleName(id);
  }

  private formChanged(): void {
    this.formVersion++;
    this.result.set(null);
  }
}
