import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { environment } from '../core/environments/environment';
import { OnboardingProgressService } from './onboarding-progress.service';
import { accountDisplayName, heldSources } from '../core/daemon/account-names';
import { DaemonService } from '../core/daemon/daemon.service';
import { brokerName } from '../shared/broker-catalogue';
import { BREACH_ACTION_TEXTS, CLOSE_PERMISSION_TEXT } from '../shared/breach-action-texts';
import { capabilityText } from '../shared/broker-capability';
import { ProtectionPlanService } from '../core/plan/protection-plan.service';
import { PlanRule, ProtectionPlan } from '../core/plan/plan-records';
import {
  BreachAction,
  PLAN_SHARE_OPTIONS,
  PLAN_STEP_RULE_LABELS,
  canCloseScope,
  compatibleSources,
  currentScope,
  draftBreachAction,
  draftRules,
  moveDraft,
  ruleValueFrom,
  scopeKey,
} from './plan-draft';

const money = (amount: number, currency: string) =>
  new Intl.NumberFormat('en-US', { style: 'currency', currency, minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(amount);

/** Step 6: the proposed plan as an editable draft, saved, shared, or handed to Rules to be turned on. */
@Component({
  selector: 'app-protection-plan-step',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @if (plans.plan(); as plan) {
      <div class="space-y-4" data-testid="plan-step">
        <div>
          <h3 class="text-lg font-semibold">{{ plan.title }}</h3>
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Draft version {{ plan.version }}</p>
          <p class="text-sm">{{ plan.message }}</p>
        </div>
        <label class="block text-sm">Account for every rule in this plan
          <select class="mt-1 block rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900" data-testid="plan-account"
                  (change)="changeScope($any($event.target).value, plan)">
            @for (source of sources(); track $index) {
              <option [value]="key(source)" [selected]="key(source) === key(scope())">{{ accountName(source.account, source.label) }} · {{ source.currency }}</option>
            }
          </select>
        </label>
        @if (scope(); as s) {
          <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ brokerName(s.broker) }} · {{ accountName(s.account) }} · {{ s.currency }}</p>
        }
        @for (rule of draft(); track rule.id) {
          <div class="rounded-lg border border-zinc-200 p-3 dark:border-zinc-800" data-testid="plan-rule">
            <div class="flex items-center justify-between gap-2">
              <span class="font-medium" [id]="'plan-label-' + rule.id">{{ labels[rule.id] }}</span>
              <button type="button" class="text-sm text-red-600 dark:text-red-500" [attr.data-testid]="'plan-remove-' + rule.id" (click)="remove(rule.id)">Remove</button>
            </div>
            <input type="number" min="1" class="mt-2 w-28 rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900"
                   [attr.data-testid]="'plan-value-' + rule.id" [attr.aria-labelledby]="'plan-label-' + rule.id" [value]="rule.value" (change)="change(rule.id, $any($event.target).value)" />
            <p class="mt-1 text-sm text-zinc-500 dark:text-zinc-400">{{ rule.reason }}</p>
            @if (rule.evidence; as e) {
              <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ e.eligibleTrades }} closed trades · {{ e.sessions }} trading days · {{ e.triggerOpportunities }} examples</p>
            }
            @if (rule.historical; as h) {
              <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ money(h.avoidedLoss, h.currency) }} in stopped losses · {{ money(+h.tradeoff, h.currency) }} in missed winners</p>
            }
          </div>
        }
        <div class="space-y-2 rounded-lg border border-zinc-200 p-3 dark:border-zinc-800">
          <p class="font-medium">After a rule is broken</p>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Choose one action for every rule in this plan.</p>
          <button type="button" class="rounded-lg border px-3 py-1.5 text-sm" data-testid="plan-wait" [attr.aria-pressed]="breachAction() === 'wait_until_flat'"
                  [class]="breachAction() === 'wait_until_flat' ? 'border-orange-500 bg-orange-50 text-orange-700' : 'border-zinc-300'"
                  (click)="setBreachAction('wait_until_flat')">{{ breachTexts.wait_until_flat }}</button>
          <label class="flex items-center gap-2 text-sm">
            <input type="checkbox" data-testid="plan-consent" [checked]="canClose() && closeConsent()" [disabled]="!canClose()"
                   (change)="setCloseConsent($any($event.target).checked)" />
            {{ closePermission }}
          </label>
          <button type="button" class="rounded-lg border px-3 py-1.5 text-sm disabled:opacity-50" data-testid="plan-close"
                  [attr.aria-pressed]="breachAction() === 'close_then_block'" [disabled]="!canClose() || !closeConsent()"
                  [class]="breachAction() === 'close_then_block' ? 'border-orange-500 bg-orange-50 text-orange-700' : 'border-zinc-300'"
                  (click)="setBreachAction('close_then_block')">{{ breachTexts.close_then_block }}</button>
          <p class="text-xs text-zinc-500 dark:text-zinc-400" data-testid="plan-capability"><b>{{ capability().title }}.</b> {{ capability().openTrades }}</p>
        </div>
        <div class="rounded-lg bg-orange-50 p-3 text-sm dark:bg-orange-950">
          <p class="font-medium">Next: turn on your plan in Rules</p>
          <p>On the next screen, check the final numbers and turn on your plan. After you approve it, we bring you back here automatically.</p>
        </div>
        <p class="text-xs text-zinc-500 dark:text-zinc-400">Nothing turns on until you approve the plan in Rules.</p>
        <div class="flex flex-wrap gap-2">
          <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700" (click)="openShare()">Share this plan</button>
          <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700" data-testid="plan-save" (click)="save()">Save my changes</button>
          <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white" data-testid="plan-review" (click)="review()">Continue to Rules</button>
        </div>
        @if (sharing()) {
          <div class="rounded-lg border border-zinc-200 p-3 text-sm dark:border-zinc-800">
            <p class="font-medium">Private plan link</p>
            <p class="text-zinc-500 dark:text-zinc-400">Account names, trades, money, and your name stay hidden. Sharing never turns rules on.</p>
            @if (shareLink(); as link) {
              <p class="mt-2 break-all" data-testid="plan-share-link">{{ link }}</p>
            } @else {
              <button type="button" class="mt-2 rounded-lg border border-zinc-300 px-3 py-1.5" data-testid="plan-share-create" (click)="createShare()">Create private link</button>
            }
            @if (shareError(); as message) {
              <p class="mt-2 text-red-600 dark:text-red-500">{{ message }}</p>
            }
          </div>
        }
      </div>
    }
  `,
})
export class ProtectionPlanStepComponent {
  protected readonly plans = inject(ProtectionPlanService);
  private readonly progress = inject(OnboardingProgressService);
  private readonly router = inject(Router);
  private readonly daemon = inject(DaemonService);
  protected readonly labels = PLAN_STEP_RULE_LABELS;
  protected readonly breachTexts = BREACH_ACTION_TEXTS;
  protected readonly closePermission = CLOSE_PERMISSION_TEXT;
  protected readonly brokerName = brokerName;
  protected accountName(account: string, label?: string): string {
    return accountDisplayName(account, this.daemon.feed()?.accounts ?? [], label);
  }
  protected readonly key = scopeKey;
  protected readonly money = money;

  readonly draft = signal<PlanRule[]>([]);
  readonly closeConsent = signal(false);
  readonly sharing = signal(false);
  readonly shareLink = signal<string | null>(null);
  readonly shareError = signal<string | null>(null);

  readonly scope = computed(() => currentScope(this.draft(), this.plans.plan()));
  readonly sources = computed(() =>
    heldSources(compatibleSources(this.draft(), this.plans.plan(), this.plans.historyImport()), this.daemon.feed()?.accounts ?? []),
  );
  readonly canClose = computed(() => canCloseScope(this.scope(), this.plans.historyImport()));
  protected readonly capability = computed(() => capabilityText(this.canClose()));
  readonly breachAction = computed(() => draftBreachAction(this.draft(), this.plans.plan(), this.plans.historyImport()));

  constructor() {
    void this.open();
  }

  private async open(): Promise<void> {
    const loadedAtOpening = this.plans.plan();
    if (loadedAtOpening) this.setDraft(loadedAtOpening.rules);
    if (!loadedAtOpening || !this.plans.historyImport()) {
      const [plan] = await Promise.all([
        loadedAtOpening ? null : this.plans.loadLatestPlan().catch(() => null),
        this.plans.historyImport() ? null : this.plans.loadHistoryImport().catch(() => null),
      ]);
      if (!loadedAtOpening) this.setDraft(plan?.rules ?? []);
    }
  }

  private setDraft(rules: readonly PlanRule[]): void {
    const draft = draftRules(rules, this.plans.historyImport());
    this.draft.set(draft);
    this.closeConsent.set(draft.length > 0 && this.canClose() && draft.every((rule) => rule.breachAction === 'close_then_block'));
  }

  changeScope(key: string, plan: ProtectionPlan): void {
    const source = compatibleSources(this.draft(), plan, this.plans.historyImport()).find((s) => scopeKey(s) === key);
    if (!source) return;
    this.closeConsent.set(false);
    this.draft.update((draft) => moveDraft(draft, source));
  }

  setCloseConsent(checked: boolean): void {
    this.closeConsent.set(this.canClose() && checked);
    if (!checked) this.setBreachAction('wait_until_flat');
  }

  setBreachAction(action: BreachAction): void {
    if (action === 'close_then_block' && !(this.canClose() && this.closeConsent())) return;
    this.draft.update((draft) => draft.map((rule) => ({ ...rule, breachAction: action })));
  }

  change(ruleId: string, text: string): void {
    const value = ruleValueFrom(text);
    if (value === null) return;
    this.draft.update((draft) => draft.map((rule) => (rule.id === ruleId ? { ...rule, value } : rule)));
  }

  remove(ruleId: string): void {
    this.draft.update((draft) => draft.filter((rule) => rule.id !== ruleId));
  }

  private async persistDraft(): Promise<ProtectionPlan | null> {
    const plan = this.plans.plan();
    if (!plan) return null;
    const history = this.plans.historyImport();
    const rules = this.draft().map(({ id, value, scope, breachAction }) => ({
      id,
      value,
      scope,
      breachAction: canCloseScope(scope, history) ? breachAction : ('wait_until_flat' as const),
    })) as PlanRule[];
    try {
      const saved = await this.plans.updatePlan(plan.id, plan.version, rules);
      this.setDraft(saved.rules);
      return saved;
    } catch {
      return null;
    }
  }

  async save(): Promise<void> {
    await this.persistDraft();
  }

  openShare(): void {
    this.sharing.set(true);
    this.shareLink.set(null);
    this.shareError.set(null);
  }

  async createShare(): Promise<void> {
    const plan = this.plans.plan();
    if (!plan) return;
    try {
      const { token } = await this.plans.sharePlan(plan.id, PLAN_SHARE_OPTIONS);
      // Built on the public web origin, so the link opens for others even from the desktop app.
      this.shareLink.set(`${environment.publicWebOrigin}/protection/${token}`);
    } catch {
      this.shareError.set('The private link could not be created.');
    }
  }

  async review(): Promise<void> {
    const saved = await this.persistDraft();
    if (!saved) return;
    try {
      const planReview = await this.plans.createPlanReview(saved.id);
      await this.progress.setStep(7);
      await this.router.navigate(['/app/rules'], { queryParams: { planReview: planReview.id, returnTo: 'setup' } });
    } catch {
      // The user stays on the step with the draft as edited.
    }
  }
}
