import { ChangeDetectionStrategy, Component, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { AuthService } from '../core/session/auth.service';
import { sharedRuleLabel } from '../insights/rule-lab/rule-lab-helpers';
import { reportMoney } from '../insights/report/monthly-report';
import { ProtectionPlanService } from '../core/plan/protection-plan.service';
import { CapabilitySource } from '../core/plan/plan-records';
import { ProtectionShareClient, SharedProtectionSnapshot } from './protection-share.client';

export const LINK_GONE = 'This private link expired or was removed.';
export const COPY_FAILED = 'This plan could not be copied. Please try again.';

/** The page behind a private link (anyone) or a partner's read-only access (signed in). */
@Component({
  selector: 'app-protection-share',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="mx-auto max-w-2xl space-y-6 p-6">
      <header class="flex items-center gap-3">
        <span class="flex h-10 w-10 items-center justify-center rounded-lg bg-orange-700 text-lg font-semibold text-white">V</span>
        <div>
          <p class="font-semibold">Velbrook</p>
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Discipline, Automated</p>
        </div>
      </header>
      @if (loading()) {
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Opening this protected share…</p>
      } @else if (error(); as message) {
        <p class="text-sm text-red-600 dark:text-red-500" role="alert" data-testid="share-error">{{ message }}</p>
      } @else if (snapshot(); as shared) {
        <section class="space-y-4" data-testid="shared-snapshot">
          <div>
            @if (readOnly) {
              <p class="text-xs font-medium text-zinc-500 dark:text-zinc-400" data-testid="share-read-only">Read-only partner access</p>
            }
            <p class="text-xs font-semibold uppercase text-orange-700 dark:text-orange-500">Shared protection</p>
            <h1 class="text-2xl font-semibold">{{ shared.title || 'Protection report' }}</h1>
            @if (shared.name) {
              <p class="text-sm text-zinc-500 dark:text-zinc-400">Shared by {{ shared.name }}</p>
            }
          </div>
          @if (shared.rules?.length) {
            <div class="space-y-2 rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
              @for (rule of shared.rules; track $index) {
                <div class="flex justify-between text-sm" data-testid="shared-rule"><span>{{ label(rule.id) }}</span><span class="font-medium">{{ rule.value }}</span></div>
              }
              <p class="text-xs text-zinc-500 dark:text-zinc-400">Nothing turns on automatically. Choose your account, then review every rule in Rules.</p>
              @if (!readOnly) {
                @if (signedIn()) {
                  @if (sources().length > 0) {
                    <label class="block text-sm">Use for
                      <select class="ml-2 rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900" data-testid="share-source"
                              (change)="select($any($event.target).selectedIndex)">
                        @for (source of sources(); track $index) {
                          <option [selected]="$index === selected()">{{ source.label }}</option>
                        }
                      </select>
                    </label>
                    <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white" data-testid="share-use"
                            (click)="use()">Use this plan</button>
                  } @else {
                    <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="share-connect-first">Connect a broker before copying this plan.</p>
                  }
                } @else {
                  <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white" data-testid="share-sign-in"
                          (click)="signIn()">Sign in to use this plan</button>
                }
              }
            </div>
          }
          @if (shared.facts; as f) {
            <div class="grid grid-cols-2 gap-3 sm:grid-cols-4">
              @for (tile of facts(f); track tile.label) {
                <div class="rounded-lg bg-zinc-50 p-3 text-center dark:bg-zinc-900">
                  <p class="text-xl font-semibold">{{ tile.value }}</p>
                  <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ tile.label }}</p>
                </div>
              }
            </div>
          }
          @for (estimate of shared.estimates ?? []; track $index) {
            <div class="rounded-lg border border-green-200 bg-green-50 p-3 dark:border-green-900 dark:bg-green-950">
              <p class="text-lg font-semibold" data-testid="shared-estimate">{{ money(estimate.low, estimate.currency) }}–{{ money(estimate.high, estimate.currency) }}</p>
              <p class="text-xs text-zinc-500 dark:text-zinc-400">Estimate from past history, not a promise.</p>
            </div>
          }
          @if (shared.verified && shared.badge) {
            <div class="rounded-lg border border-zinc-200 p-3 dark:border-zinc-800">
              <p class="text-xs font-semibold uppercase text-orange-700 dark:text-orange-500">Verified by Velbrook</p>
              <p class="font-semibold">{{ shared.badge.name }}</p>
              <p class="text-sm text-zinc-500 dark:text-zinc-400">{{ shared.badge.description }}</p>
            </div>
          }
          <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ shared.disclosure }}</p>
        </section>
      }
    </div>
  `,
})
export class ProtectionShareComponent {
  private readonly client = inject(ProtectionShareClient);
  private readonly plans = inject(ProtectionPlanService);
  private readonly auth = inject(AuthService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);

  readonly token = this.route.snapshot.paramMap.get('token') ?? '';
  readonly readOnly = this.route.snapshot.data['access'] === true;
  readonly signedIn = this.auth.isAuthenticated;
  readonly snapshot = signal<SharedProtectionSnapshot | null>(null);
  readonly sources = signal<CapabilitySource[]>([]);
  readonly selected = signal(0);
  readonly loading = signal(true);
  readonly error = signal<string | null>(null);
  protected readonly label = sharedRuleLabel;
  protected readonly money = reportMoney;

  constructor() {
    void this.open();
  }

  private async open(): Promise<void> {
    try {
      const snapshot = this.readOnly ? await this.client.viewAccess(this.token) : await this.client.view(this.token);
      this.snapshot.set(snapshot);
      await this.auth.waitForInit();
      if (snapshot.type === 'plan' && this.auth.isAuthenticated()) this.sources.set(await this.client.sources());
    } catch {
      this.error.set(LINK_GONE);
    } finally {
      this.loading.set(false);
    }
  }

  select(index: number): void {
    this.selected.set(index);
  }

  async use(): Promise<void> {
    const source = this.sources()[this.selected()];
    if (!source) return;
    try {
      const plan = await this.client.use(this.token, { broker: source.broker, account: source.account, currency: source.currency });
      const review = await this.plans.createPlanReview(plan.id);
      await this.router.navigate(['/app/rules'], { queryParams: { planReview: review.id } });
    } catch {
      this.error.set(COPY_FAILED);
    }
  }

  signIn(): Promise<boolean> {
    return this.router.navigate(['/login']);
  }

  facts(facts: NonNullable<SharedProtectionSnapshot['facts']>): { label: string; value: number }[] {
    return [
      { label: 'Rule stops', value: facts.ruleLocks ?? 0 },
      { label: 'Times stopped', value: facts.selfStops ?? 0 },
      { label: 'Clean trading days', value: facts.rulesHeldSessions ?? 0 },
      { label: 'Blocked openings', value: facts.blockedAccessAttempts ?? 0 },
    ];
  }
}
