import { ChangeDetectionStrategy, Component, DestroyRef, computed, inject, output, signal } from '@angular/core';
import { accountDisplayName, heldSources } from '../core/daemon/account-names';
import { DaemonService } from '../core/daemon/daemon.service';
import { ProtectionPlanService } from '../core/plan/protection-plan.service';
import { brokerName } from '../shared/broker-catalogue';
import { HistoryImport } from '../core/plan/plan-records';
import { RuleTestService } from '../core/plan/rule-test.service';
import { visibleSources } from './history-rows';

export const HISTORY_POLL_MS = 3_000;

const checkedFormat = new Intl.DateTimeFormat('en-US', { dateStyle: 'medium', timeStyle: 'medium' });
const dayFormat = new Intl.DateTimeFormat('en-US', { dateStyle: 'medium' });

/**
 * Step 4: the cloud imports the closed trades; polled every 3 s until it is complete. An import
 * that cannot be read or started stops the polling and lets the trader try again or go on without it.
 */
@Component({
  selector: 'app-history-import-step',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <p class="text-sm text-zinc-500 dark:text-zinc-400">We are reading your past closed trades. We never place trades or change your broker account.</p>
    @if (failed()) {
      <div class="mt-4 rounded-xl border border-red-300 bg-red-50 p-4 text-sm text-red-800 dark:border-red-800 dark:bg-red-950 dark:text-red-100"
           role="alert" data-testid="history-failed">
        <p class="font-medium">We couldn't load your trade history.</p>
        <p>Try again, or continue and set up your rules without it.</p>
        <div class="mt-3 flex flex-wrap gap-2">
          <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 font-medium text-white" data-testid="history-retry" (click)="retry()">Try again</button>
          <button type="button" class="rounded-lg border border-zinc-300 bg-white px-4 py-2 text-zinc-900 dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100"
                  data-testid="history-skip" (click)="skipped.emit()">Continue without history</button>
        </div>
      </div>
    }
    @if (plans.historyImport(); as history) {
      <div class="mt-4 space-y-4 rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="history-panel">
        <div class="flex items-start justify-between gap-3">
          <div>
            <p class="font-semibold" data-testid="history-title">
              @if (history.status !== 'completed') {
                <span class="mr-2 inline-block h-3 w-3 animate-spin rounded-full border-2 border-orange-500 border-t-transparent"></span>
              }
              {{ history.status === 'completed' ? 'History ready' : 'Importing your trades' }}
            </p>
            @if (history.status !== 'completed') {
              <p class="text-sm text-zinc-500 dark:text-zinc-400">This can take a few minutes. You do not need to refresh.</p>
            }
            <p class="text-xs text-zinc-500 dark:text-zinc-400">Checked {{ checked(history.progress.checkedAt) }}</p>
          </div>
          <span class="rounded-full px-2 py-0.5 text-xs"
                [class]="history.status === 'completed' ? 'bg-green-100 text-green-800' : 'bg-orange-100 text-orange-800'">{{ history.status === 'completed' ? 'Ready' : 'Still checking' }}</span>
        </div>
        <div>
          <p class="text-sm font-medium">Accounts we checked</p>
          @for (row of rows(); track $index) {
            <div class="mt-1 flex flex-wrap justify-between gap-2 text-sm" data-testid="history-account">
              <span>{{ brokerName(row.broker) }} · {{ accountName(row.account, row.label) }}</span>
              <span>{{ row.currency }}</span>
              <span>{{ row.eligibleTrades === null ? 'Trade count still checking' : row.eligibleTrades + ' trades ready' }}</span>
              <span [class]="row.connected ? 'text-green-700 dark:text-green-600' : 'text-orange-700 dark:text-orange-500'">{{ row.connected ? ' Connected ' : ' Waiting — broker disconnected ' }}</span>
            </div>
          }
        </div>
        @if (history.progress.currencies.length > 0) {
          <div>
            <p class="text-sm font-medium">Trades ready by currency</p>
            <p class="text-xs text-zinc-500 dark:text-zinc-400">Money in different currencies stays separate.</p>
            <div class="mt-2 flex flex-wrap gap-2">
              @for (currency of history.progress.currencies; track currency.currency) {
                <span class="rounded-lg bg-zinc-50 px-3 py-2 text-sm dark:bg-zinc-900">{{ currency.currency }} {{ currency.eligibleTrades }} trades ready</span>
              }
            </div>
          </div>
        }
        <div class="grid grid-cols-3 gap-2 text-sm" data-testid="history-tiles">
          <span class="rounded-lg bg-zinc-50 p-2 dark:bg-zinc-900">{{ history.progress.eligibleTrades }} trades ready</span>
          <span class="rounded-lg bg-zinc-50 p-2 dark:bg-zinc-900">{{ history.progress.sessions }} trading days</span>
          <span class="rounded-lg bg-zinc-50 p-2 dark:bg-zinc-900">{{ history.progress.ineligibleRows }} rows skipped</span>
        </div>
        @if (history.progress.firstTradeAt && history.progress.lastTradeAt) {
          <p class="text-sm"> From {{ day(history.progress.firstTradeAt) }} to {{ day(history.progress.lastTradeAt) }}</p>
        }
        @if (history.progress.evidence === 'insufficient') {
          <p class="text-sm text-orange-700">We need more trades to learn what fits you. You can still start with a basic plan.</p>
        }
        @if (history.progress.missingSources.length > 0) {
          <p class="text-sm text-orange-700"> Still waiting for {{ history.progress.missingSources.join(', ') }}. We will not count missing history as good behavior. </p>
        }
      </div>
    } @else if (plans.busy()) {
      <p class="mt-4 text-sm text-zinc-500 dark:text-zinc-400">Importing your trades… This can take a few minutes.</p>
    } @else if (!failed()) {
      <p class="mt-4 text-sm text-zinc-500 dark:text-zinc-400" data-testid="history-missing">{{ plans.error() ?? 'History is not ready yet.' }}</p>
    }
  `,
})
export class HistoryImportStepComponent {
  protected readonly plans = inject(ProtectionPlanService);
  private readonly tests = inject(RuleTestService);
  private readonly daemon = inject(DaemonService);
  protected readonly brokerName = brokerName;
  protected accountName(account: string, label?: string): string {
    return accountDisplayName(account, this.daemon.feed()?.accounts ?? [], label);
  }
  readonly completed = output<void>();
  /** The trader goes on without the history that could not be loaded. */
  readonly skipped = output<void>();
  protected readonly failed = signal(false);
  protected readonly rows = computed(() => {
    const history = this.plans.historyImport();
    return history ? heldSources(visibleSources(history, this.tests.capabilities()), this.daemon.feed()?.accounts ?? []) : [];
  });
  private pollTimer: ReturnType<typeof setTimeout> | null = null;
  private destroyed = false;

  constructor() {
    inject(DestroyRef).onDestroy(() => {
      this.destroyed = true;
      this.cancelTimer();
    });
    void this.open();
  }

  private async open(): Promise<void> {
    const capabilities = this.tests.capabilities() ? Promise.resolve() : this.tests.loadCapabilities().catch(() => null);
    let history = this.plans.historyImport();
    if (history) {
      await capabilities;
    } else {
      [history] = await Promise.all([this.plans.loadHistoryImport().catch(() => null), capabilities]);
    }
    history ??= await this.plans.startHistoryImport().catch(() => null);
    if (!this.destroyed) this.follow(history);
  }

  protected retry(): void {
    this.failed.set(false);
    void this.open();
  }

  private follow(history: HistoryImport | null): void {
    if (history === null) {
      this.failed.set(true);
      return;
    }
    if (history.status === 'completed') {
      queueMicrotask(() => {
        if (!this.destroyed) this.completed.emit();
      });
      return;
    }
    this.cancelTimer();
    this.pollTimer = setTimeout(() => void this.refresh(), HISTORY_POLL_MS);
  }

  private async refresh(): Promise<void> {
    this.pollTimer = null;
    const history = await this.plans.refreshHistoryImport().catch(() => null);
    if (!this.destroyed) this.follow(history);
  }

  private cancelTimer(): void {
    if (this.pollTimer !== null) clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  protected checked(at: string): string {
    return at ? checkedFormat.format(new Date(at)) : '';
  }

  protected day(at: string): string {
    return dayFormat.format(new Date(at));
  }
}
