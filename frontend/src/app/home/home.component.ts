import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { RouterLink } from '@angular/router';
import { AlertComponent } from '../shared/alert.component';
import { IconComponent } from '../shared/icon.component';
import { ratioLabel, signedDollars } from '../journal/data/money-format';
import { AllTimeMetricsComponent } from './all-time-metrics.component';
import { HomeConnectionsComponent } from './home-connections.component';
import { HomePageState } from './home-page.state';
import { customerLockReason } from '../lock/lock-reason';
import { customerLockScope, showProtectionGapBanner } from './home-status';
import { lossStreakTone, protectionGapMessage, winRateLabel } from './home-view';
import { HomeProtectionSummaryComponent } from './protection-summary.component';
import { RecentTradesComponent } from './recent-trades.component';

export const SERVICE_OFFLINE_MESSAGE =
  "The enforcement service isn't responding. Your rules can't be enforced until it's running. Reinstall or restart Velbrook to restore protection.";
export const CAP_RESTORE_MESSAGE = 'Restoring broker account limits… Caps will be restored on the next successful poll.';
const NEXT_RESET = 'the next trading reset (5:00 PM ET)';

const STREAK_CLASSES = { red: 'text-red-600 dark:text-red-400', amber: 'text-amber-600 dark:text-amber-400', neutral: '' };

/** The dashboard: whether trading is locked and why, today's figures, the accounts and the rules in force. */
@Component({
  selector: 'app-home',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [HomePageState],
  imports: [
    RouterLink,
    AlertComponent,
    IconComponent,
    AllTimeMetricsComponent,
    HomeProtectionSummaryComponent,
    HomeConnectionsComponent,
    RecentTradesComponent,
  ],
  template: `
    <div class="space-y-5">
      <header class="flex flex-wrap items-center gap-3">
        <h1 class="text-2xl font-semibold">Dashboard</h1>
        <span class="inline-flex items-center gap-1.5 rounded-full border border-zinc-200 px-3 py-1 text-sm font-medium dark:border-zinc-800"
              data-testid="home-status-pill">
          @if (state.daemon.reachable() === false) {
            <span class="h-2 w-2 rounded-full bg-red-600"></span><span class="text-red-600 dark:text-red-500">Service offline</span>
          } @else {
            @if (state.locked()) {
              <app-icon name="lock" [size]="16" class="text-red-600 dark:text-red-500" />
            } @else {
              <app-icon name="circle-check" [size]="16" [class]="state.connected() ? 'text-green-700 dark:text-green-500' : 'text-zinc-500 dark:text-zinc-400'" />
            }
            <span [class]="pillTextClass()">{{ state.statusLabel() }}</span>
          }
        </span>
      </header>
      <p class="italic text-zinc-500 dark:text-zinc-400" data-testid="home-quote">{{ state.quote() }}</p>

      @if (gapBanner()) {
        <a routerLink="/app/settings" class="block" data-testid="home-gap-link">
          <app-alert class="block" variant="warning" title="Protection isn't fully on" [message]="gapMessage()" testId="home-gap-banner">
            <span class="mt-1 inline-block text-sm font-medium underline">Turn on protection</span>
          </app-alert>
        </a>
      }
      @if (offlineBanner()) {
        <app-alert class="block" variant="error" title="Protection service offline" [message]="offlineMessage" testId="home-offline-banner" />
      }
      <!-- The shell's lock banner stands for the lock whenever the cloud knows it; this box only for a lock the service alone reports. -->
      @if (state.locked() && !state.lockState.anyLocked()) {
        <app-alert class="block" variant="error" title="Trading locked" testId="home-locked-banner">
          <p class="mt-1 text-sm" data-testid="home-lock-reason"><strong>Reason:</strong> {{ lockReason() }}.</p>
          <p class="text-sm" data-testid="home-lock-scope"><strong>Affected:</strong> {{ lockScope() }}.</p>
          <p class="text-sm" data-testid="home-lock-release">Trading is locked. It unlocks automatically at {{ state.releaseLabel() ?? nextReset }}.</p>
        </app-alert>
      }
      @if (state.capRestorePending()) {
        <app-alert class="block" variant="warning" title="Restoring protection" [message]="capRestoreMessage" testId="home-restore-banner" />
      }

      <section class="grid grid-cols-[repeat(auto-fit,minmax(8.5rem,1fr))] gap-3">
        <div class="rounded-xl border border-zinc-200 p-3 dark:border-zinc-800">
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Today's P&amp;L</p>
          <p class="text-xl font-semibold" data-testid="home-pnl" [class.text-red-600]="state.pnl() < 0" [class.dark:text-red-500]="state.pnl() < 0">{{ pnlText() }}</p>
        </div>
        <div class="rounded-xl border border-zinc-200 p-3 dark:border-zinc-800">
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Trades</p>
          <p class="text-xl font-semibold" data-testid="home-trades">{{ tradesText() }}</p>
        </div>
        <div class="rounded-xl border border-zinc-200 p-3 dark:border-zinc-800">
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Consecutive losses</p>
          <p class="text-xl font-semibold" data-testid="home-losses"><span [class]="streakClass()">{{ losses() }}</span>{{ maxLossesText() }}</p>
        </div>
        <div class="rounded-xl border border-zinc-200 p-3 dark:border-zinc-800">
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Win rate</p>
          <p class="text-xl font-semibold" data-testid="home-win-rate">{{ winRate() }}</p>
        </div>
        <div class="rounded-xl border border-zinc-200 p-3 dark:border-zinc-800">
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Risk / reward</p>
          <p class="text-xl font-semibold" data-testid="home-risk-reward">{{ riskReward() }}</p>
        </div>
      </section>

      <app-all-time-metrics />
      <app-home-protection-summary />
      <app-home-connections />

      <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="enabled-rules">
        <header class="flex items-center justify-between">
          <h2 class="font-semibold">Enabled Rules <span class="ml-2 rounded bg-zinc-100 px-1.5 py-0.5 text-xs font-normal text-zinc-600 dark:text-zinc-400 dark:bg-zinc-800">View only</span></h2>
          <a routerLink="/app/rules" class="rounded-lg border border-zinc-300 px-3 py-1 text-sm dark:border-zinc-700">Edit Rules</a>
        </header>
        @if (state.enabledRules().length === 0) {
          <p class="mt-3 text-sm text-zinc-500 dark:text-zinc-400" data-testid="rules-empty">No rules armed. <a routerLink="/app/rules" class="font-medium text-orange-700 dark:text-orange-500">Set the limits</a> that lock your accounts.</p>
        } @else {
          <ul class="mt-3 divide-y divide-zinc-100 text-sm dark:divide-zinc-800">
            @for (rule of state.enabledRules(); track rule.label) {
              <li class="flex items-center gap-3 py-2" data-testid="enabled-rule">
                <span class="flex-1">{{ rule.label }}</span>
                <span class="font-medium">{{ rule.value }}</span>
                <span class="rounded bg-green-100 px-1.5 py-0.5 text-xs font-medium text-green-800 dark:bg-green-950 dark:text-green-200">Armed</span>
              </li>
            }
          </ul>
        }
      </section>

      <app-recent-trades />
    </div>
  `,
})
export class HomeComponent {
  protected readonly state = inject(HomePageState);
  protected readonly offlineMessage = SERVICE_OFFLINE_MESSAGE;
  protected readonly capRestoreMessage = CAP_RESTORE_MESSAGE;
  protected readonly nextReset = NEXT_RESET;

  protected readonly pillTextClass = computed(() => {
    if (this.state.locked()) return 'text-red-600 dark:text-red-500';
    return this.state.connected() ? 'text-green-700 dark:text-green-500' : 'text-zinc-500 dark:text-zinc-400';
  });
  protected readonly gapBanner = computed(() =>
    showProtectionGapBanner(this.state.locked(), this.state.protectionGaps().length, this.state.lockState.anyLocked()),
  );
  protected readonly gapMessage = computed(() => protectionGapMessage(this.state.protectionGaps()));
  protected readonly offlineBanner = computed(() =>
    showProtectionGapBanner(this.state.locked(), this.state.daemon.reachable() === false ? 1 : 0, this.state.lockState.anyLocked()),
  );
  protected readonly lockReason = computed(() => customerLockReason(this.state.lockState.groupReason()));
  protected readonly lockScope = computed(() =>
    customerLockScope(this.state.lockState.lockedCount(), this.state.locked() || this.state.lockState.totalLockout()),
  );

  private readonly feed = computed(() => this.state.daemon.feed());
  protected readonly pnlText = computed(() => signedDollars(this.state.pnl()));
  protected readonly tradesText = computed(() => {
    const max = this.state.maxTrades();
    return `${this.feed()?.trade_count ?? 0}${max === null ? '' : ` / ${max}`}`;
  });
  protected readonly losses = computed(() => this.feed()?.consecutive_losses ?? 0);
  protected readonly streakClass = computed(() => STREAK_CLASSES[lossStreakTone(this.losses(), this.state.maxLosses())]);
  protected readonly maxLossesText = computed(() => {
    const max = this.state.maxLosses();
    return max === null ? '' : ` / ${max}`;
  });
  protected readonly winRate = computed(() => winRateLabel(this.feed()));
  protected readonly riskReward = computed(() => ratioLabel(this.feed()?.risk_reward ?? 0));
}
