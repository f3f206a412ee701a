import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { ActivatedRoute } from '@angular/router';
import { accountDisplayName } from '../../core/daemon/account-names';
import { DaemonService } from '../../core/daemon/daemon.service';
import { ConfirmDialogService } from '../../shared/confirm-dialog.service';
import { DialogDirective } from '../../shared/dialog.directive';
import { IconComponent } from '../../shared/icon.component';
import { RULE_CATEGORIES, RULE_PRESETS, RuleDefinition, rulesIn } from '../rule-catalogue';
import { BreachActionSettingComponent } from './breach-action-setting.component';
import { planCoverage, planDraftRows, signedPlanBreachAction, signedPlanCanClose } from './plan-review';
import { PlanReviewDraftComponent } from './plan-review-draft.component';
import { RuleReviewFlow } from './rule-review-flow';
import { RulesEditor } from './rules-editor';
import { RulesPageState } from './rules-page.state';
import { RulesPublisher } from './rules-publisher';

export const FROZEN_TEXT =
  "Accounts are locked, so rule editing is frozen until the lock releases on its own. A cool-off lifts when its timer runs out; a scheduled block lifts when the window ends; a daily lock lifts at 5 PM ET and a weekly lock at Friday 5 PM ET. There's no way to unlock yourself early — that's the point. If something's truly wrong, contact support.";

/** "-$1,234.50" or "$1,234.50". */
export function signedMoney(value: number): string {
  const amount = Math.abs(value).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return `${value < 0 ? '-$' : '$'}${amount}`;
}

/** The rules page: the discipline rules that lock the accounts, edited, saved and published. */
@Component({
  selector: 'app-rules',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [RulesPageState, RulesPublisher, RulesEditor, RuleReviewFlow],
  imports: [DialogDirective, IconComponent, BreachActionSettingComponent, PlanReviewDraftComponent],
  host: { '(window:beforeunload)': 'onBeforeUnload($event)' },
  template: `
    @if (editor.confirmDialog(); as dialog) {
      <div class="fixed inset-0 z-[950] flex items-center justify-center bg-black/50 p-4" data-testid="rules-confirm">
        <div appDialog aria-labelledby="rules-confirm-title" (dismissed)="editor.cancelConfirm()"
             class="w-full max-w-lg rounded-xl bg-white p-6 shadow-xl dark:bg-zinc-900">
          <div class="flex gap-3">
            <app-icon name="triangle-alert" class="mt-0.5 text-amber-500" />
            <div>
              <h2 id="rules-confirm-title" class="text-lg font-semibold" data-testid="rules-confirm-title">{{ dialog.title }}</h2>
              <p class="mt-2 text-sm text-zinc-600 dark:text-zinc-300" data-testid="rules-confirm-body">{{ dialog.body }}</p>
            </div>
          </div>
          <div class="mt-6 flex justify-end gap-2">
            <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700"
                    data-testid="rules-confirm-cancel" (click)="editor.cancelConfirm()">Cancel</button>
            <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white"
                    data-testid="rules-confirm-accept" (click)="editor.acceptConfirm()">Approve &amp; enable</button>
          </div>
        </div>
      </div>
    }

    <div class="space-y-6">
      <header class="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 class="text-2xl font-semibold">Rules</h1>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Define the discipline rules that lock your accounts.</p>
        </div>
        @if (state.armed()) {
          <span class="rounded-full bg-green-100 px-3 py-1 text-xs font-medium text-green-800 dark:bg-green-950 dark:text-green-200" data-testid="rules-enforced">Enforced automatically</span>
        } @else {
          <span class="rounded-full bg-zinc-100 px-3 py-1 text-xs font-medium text-zinc-700 dark:bg-zinc-800 dark:text-zinc-200" data-testid="rules-enforced">No rule is on yet</span>
        }
      </header>

      @if (state.reviewDraft(); as draft) {
        <section class="rounded-xl border border-orange-300 bg-orange-50 p-4 dark:border-orange-800 dark:bg-orange-950" data-testid="review-card">
          <h2 class="font-semibold">Rule ready to review</h2>
          <p class="text-sm">We filled in {{ draft.ruleName }} for {{ draft.account ? accountName(draft.account) : draft.broker || 'your selected account' }}. Check the value below. Change it if you want. Nothing changes until you approve it.</p>
          <div class="mt-3 flex justify-end gap-2">
            <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700" (click)="reviews.cancelRuleReview()">Cancel</button>
            <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white" data-testid="review-confirm"
                    (click)="reviews.confirmReviewedRule()">Review and turn on</button>
          </div>
        </section>
      }
      @if (state.planDraft(); as draft) {
        <app-plan-review-draft [coverage]="coverage()" [rules]="planRows()" [unsupported]="draft.plan.unsupportedRules ?? []"
                               [breachAction]="planAction()" [canClose]="planCanClose()" [returnToSetup]="state.returnToSetup"
                               (valueChange)="reviews.changePlanDraftValue($event)" (review)="reviews.reviewPlanDraft()"
                               (cancel)="reviews.cancelPlanDraft()" />
      }

      <section>
        <h2 class="font-semibold">Quick presets</h2>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Apply a bundle, then fine-tune below</p>
        <div class="mt-3 grid gap-3 sm:grid-cols-3">
          @for (preset of presets; track preset.id) {
            <button type="button" [attr.data-testid]="'preset-' + preset.id" [disabled]="state.locked()" (click)="editor.applyPreset(preset)"
                    class="flex flex-col items-start rounded-xl border border-zinc-200 p-4 text-left hover:border-orange-400 disabled:opacity-50 dark:border-zinc-800">
              <span class="flex items-center gap-2"><app-icon [name]="preset.icon" />
                <span class="text-xs font-medium uppercase text-orange-700 dark:text-orange-500">Apply</span></span>
              <span class="mt-2 block font-semibold">{{ preset.name }}</span>
              <span class="block text-sm text-zinc-500 dark:text-zinc-400">{{ preset.blurb }}</span>
            </button>
          }
        </div>
      </section>

      <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
        <h2 class="font-semibold">Live protection</h2>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Current session activity and enforcement state</p>
        <div class="mt-3 grid gap-3 sm:grid-cols-3">
          <div class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">
            <p class="text-xs text-zinc-500 dark:text-zinc-400">Today's P&amp;L</p>
            <p class="text-lg font-semibold" data-testid="live-pnl" [class]="pnl() < 0 ? 'text-red-600 dark:text-red-500' : 'text-green-700 dark:text-green-500'">{{ pnlText() }}</p>
          </div>
          <div class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">
            <p class="text-xs text-zinc-500 dark:text-zinc-400">Trades today</p>
            <p class="text-lg font-semibold" data-testid="live-trades">{{ daemon.feed()?.trade_count ?? 0 }}</p>
          </div>
          <div class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">
            <p class="text-xs text-zinc-500 dark:text-zinc-400">Protection status</p>
            <p class="text-sm font-semibold" data-testid="status-label" [class]="statusClass()">{{ state.statusLabel() }}</p>
          </div>
        </div>
        <p class="mt-3 text-xs text-zinc-500 dark:text-zinc-400">{{ daemon.feed()?.authenticated ? 'Tradovate feed live · checked at once on trading activity, and every minute when quiet' : 'Feed offline — connect Tradovate on Brokers' }}</p>
        @if (state.locked()) {
          <p class="mt-3 text-sm" data-testid="rules-frozen">{{ frozenText }}</p>
        }
        @if (state.notInForce(); as reason) {
          <p class="mt-3 text-sm text-red-600 dark:text-red-500" role="alert" data-testid="rules-not-in-force">{{ reason }}</p>
        }
        @if (state.error(); as error) {
          <p class="mt-3 text-sm text-red-600 dark:text-red-500" data-testid="rules-error">{{ error }}</p>
        }
        @if (state.pendingNotice(); as notice) {
          <p class="mt-3 text-sm text-amber-700 dark:text-amber-300" data-testid="rules-notice">{{ notice }}</p>
        }
      </section>

      <app-breach-action-setting [value]="state.breachAction()" [disabled]="state.locked()" (valueChange)="editor.setBreachAction($event)" />

      @for (category of categories; track category.id) {
        <section class="rounded-xl border border-zinc-200 dark:border-zinc-800">
          <header class="flex items-center justify-between border-b border-zinc-200 p-4 dark:border-zinc-800">
            <h2 class="font-semibold">{{ category.title }}</h2>
            <span class="rounded-full bg-red-100 px-2 py-0.5 text-xs font-medium text-red-700 dark:bg-red-950 dark:text-red-200">Locks on breach</span>
          </header>
          @for (rule of rulesOf(category.id); track rule.id) {
            <div [id]="'rule-' + rule.id" class="flex flex-wrap items-center gap-4 border-b border-zinc-100 p-4 last:border-b-0 dark:border-zinc-900"
                 [class.bg-orange-50]="state.isEnabled(rule.id)" [class.dark:bg-orange-950]="state.isEnabled(rule.id)">
              <button type="button" role="switch" [attr.aria-checked]="state.isEnabled(rule.id)" [attr.aria-label]="rule.name"
                      [attr.data-testid]="'toggle-' + rule.id" [disabled]="state.locked()" (click)="editor.toggle(rule, false)"
                      class="relative h-6 w-11 shrink-0 rounded-full disabled:opacity-50"
                      [class]="state.isEnabled(rule.id) ? 'bg-orange-500' : 'bg-zinc-300 dark:bg-zinc-700'">
                <span class="absolute top-0.5 h-5 w-5 rounded-full bg-white"
                      [class]="state.isEnabled(rule.id) ? 'left-[22px]' : 'left-0.5'"></span>
              </button>
              <div class="min-w-0 flex-1">
                <p class="font-medium"><span [id]="'rule-name-' + rule.id">{{ rule.name }}</span>
                  @if (state.isStaged(rule.id)) {
                    <span class="ml-2 rounded-full bg-amber-100 px-2 py-0.5 text-xs text-amber-800 dark:bg-amber-950 dark:text-amber-200"
                          [attr.data-testid]="'unsaved-' + rule.id">Not saved</span>
                  } @else if (state.isActive(rule.id)) {
                    <span class="ml-2 rounded-full bg-orange-100 px-2 py-0.5 text-xs text-orange-700 dark:bg-orange-900 dark:text-orange-100"
                          [attr.data-testid]="'active-' + rule.id">Active</span>
                  }
                </p>
                <p class="text-sm text-zinc-500 dark:text-zinc-400">{{ rule.description }}</p>
              </div>
              <div class="flex items-center gap-2 text-sm">
                @switch (rule.configType) {
                  @case ('none') {
                    <span class="text-zinc-500 dark:text-zinc-400">On / off</span>
                  }
                  @case ('select') {
                    <select class="rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900"
                            [attr.data-testid]="'value-' + rule.id" [attr.aria-labelledby]="'rule-name-' + rule.id"
                            [disabled]="!state.isEnabled(rule.id) || state.locked()"
                            (change)="editor.setValue(rule, $any($event.target).value)">
                      @for (option of rule.configOptions; track option.value) {
                        <option [value]="option.value" [selected]="option.value === editor.valueOf(rule)">{{ option.label }}</option>
                      }
                    </select>
                  }
                  @default {
                    @if (rule.configType === 'currency') {
                      <span>$</span>
                    }
                    <input type="number" step="1" class="w-28 rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900"
                           [attr.data-testid]="'value-' + rule.id" [attr.aria-labelledby]="'rule-name-' + rule.id" [attr.min]="rule.configMin" [attr.max]="rule.configMax"
                           [value]="editor.valueOf(rule)" [disabled]="fieldDisabled(rule)"
                           (change)="editor.setValue(rule, $any($event.target).value)" />
                    @if (rule.configType === 'minutes') {
                      <span>min</span>
                    }
                  }
                }
              </div>
            </div>
          }
        </section>
      }

      @if (state.manualDraftPending()) {
        <!-- Kept in view at the foot of the page, where it pushes nothing the trader is editing. -->
        <section class="sticky bottom-4 z-10 flex flex-wrap items-center gap-3 rounded-xl border border-amber-300 bg-amber-50 p-4 shadow-lg dark:border-amber-800 dark:bg-amber-950" data-testid="unsaved-banner">
          <div class="flex-1">
            <p class="font-semibold">Rules not saved yet</p>
            <p class="text-sm">Review your changes, then save them together. Nothing new is enforced until you save.</p>
          </div>
          <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
                  data-testid="save-rules" [disabled]="state.locked()" (click)="editor.saveRules()">Save rules</button>
        </section>
      }
    </div>
  `,
})
export class RulesComponent {
  protected readonly state = inject(RulesPageState);
  protected readonly editor = inject(RulesEditor);
  protected readonly reviews = inject(RuleReviewFlow);
  protected readonly daemon = inject(DaemonService);
  private readonly confirm = inject(ConfirmDialogService);

  protected readonly presets = RULE_PRESETS;
  protected readonly categories = RULE_CATEGORIES;
  protected readonly frozenText = FROZEN_TEXT;
  protected readonly rulesOf = rulesIn;
  protected readonly pnl = computed(() => this.daemon.feed()?.pnl ?? 0);
  protected readonly pnlText = computed(() => signedMoney(this.pnl()));
  protected readonly statusClass = computed(() =>
    this.state.locked()
      ? 'text-red-600 dark:text-red-500'
      : !this.state.armed()
        ? 'text-zinc-500 dark:text-zinc-400'
        : this.state.notInForce() !== null
          ? 'text-amber-700 dark:text-amber-300'
          : 'text-green-700 dark:text-green-500',
  );
  protected accountName(account: string): string {
    return accountDisplayName(account, this.daemon.feed()?.accounts ?? []);
  }
  protected readonly planRows = computed(() => planDraftRows(this.state.planDraft()?.rules ?? []));
  protected readonly coverage = computed(() => {
    const draft = this.state.planDraft();
    const accounts = this.daemon.feed()?.accounts ?? [];
    return draft ? planCoverage(draft.plan, (account) => accountDisplayName(account, accounts)) : '';
  });
  protected readonly planAction = computed(() => signedPlanBreachAction(this.state.planDraft()?.rules ?? []));
  protected readonly planCanClose = computed(() => signedPlanCanClose(this.state.planDraft()?.rules ?? []));

  constructor() {
    inject(RulesPublisher).start();
    const query = inject(ActivatedRoute).snapshot.queryParamMap;
    const params = Object.fromEntries(query.keys.map((key) => [key, query.get(key) ?? undefined]));
    void this.reviews.handleQuery(params);
  }

  protected fieldDisabled(rule: RuleDefinition): boolean {
    if (this.state.locked()) return true;
    return !this.state.isEnabled(rule.id) && this.state.reviewDraft()?.ruleId !== rule.id;
  }

  /** Whether the screen may be left; unsaved edits and open drafts ask first. */
  canLeaveRules(): Promise<boolean> {
    if (!this.state.hasUnsavedChanges()) return Promise.resolve(true);
    return this.confirm.ask({
      title: 'Leave without saving your rules?',
      message: 'Your rule changes have not been turned on. Leave this page and discard them?',
      confirmText: 'Leave without saving',
      cancelText: 'Keep editing',
      danger: true,
    });
  }

  protected onBeforeUnload(event: BeforeUnloadEvent): void {
    if (!this.state.hasUnsavedChanges()) return;
    event.preventDefault();
    event.returnValue = '';
  }
}
