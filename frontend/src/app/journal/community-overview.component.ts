import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { NO_VALUE, percentOneDecimal, usd } from './data/money-format';
import { CommunityService } from './data/community.service';
import { CommunitySnapshot, TradeRecord } from './data/trade-records';
import { journalFallbackSnapshot } from './performance-figures';
import { CommunityShareMenuComponent } from './share-menu.component';

export const FALLBACK_NOTE = 'Live community metrics are reconnecting. The values below use the dollar trades visible in your journal.';

/**
 * All-time figures from the cloud, or from the journal page's dollar trades when the cloud has none;
 * with neither read, no figure: an unread journal is no account with nothing traded.
 */
@Component({
  selector: 'app-community-overview',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [CommunityShareMenuComponent],
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="community-overview">
      <header class="flex items-start justify-between gap-3">
        <div>
          <h2 class="font-semibold">Performance overview</h2>
          <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="overview-source">{{ sourceLine() }}</p>
        </div>
        @if (!unread()) {
          <app-community-share-menu [me]="viewModel()" />
        }
      </header>
      @if (endpointUnavailable() && !unread()) {
        <p class="mt-2 rounded-lg bg-amber-50 p-2 text-sm text-amber-900 dark:bg-amber-950 dark:text-amber-100" data-testid="overview-fallback-note">{{ fallbackNote }}</p>
      }
      <div class="mt-3 grid grid-cols-[repeat(auto-fit,minmax(9rem,1fr))] gap-3">
        @for (card of cards(); track card.label) {
          <div class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900" data-testid="overview-card">
            <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ card.label }}</p>
            <p class="text-lg font-semibold" data-testid="overview-value" [class]="card.tone">{{ card.value }}</p>
            <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ card.note }}</p>
          </div>
        }
      </div>
    </section>
  `,
})
export class CommunityOverviewComponent {
  private readonly community = inject(CommunityService);
  readonly fallbackTrades = input<readonly TradeRecord[]>([]);
  /** The journal page's trades could not be read. */
  readonly fallbackFailed = input(false);
  protected readonly fallbackNote = FALLBACK_NOTE;

  readonly liveMe = signal<CommunitySnapshot | null>(null);
  readonly loading = signal(true);
  readonly endpointUnavailable = computed(() => !this.loading() && this.liveMe() === null);
  readonly viewModel = computed(() => this.liveMe() ?? journalFallbackSnapshot(this.fallbackTrades()));
  protected readonly unread = computed(() => this.endpointUnavailable() && this.fallbackFailed());
  protected readonly sourceLine = computed(() => {
    if (this.unread()) return 'Metrics unavailable';
    return this.endpointUnavailable() ? 'Current journal-page metrics' : 'All-time broker-synced metrics';
  });
  protected readonly cards = computed(() => {
    const metrics = this.viewModel().metrics;
    const green = 'text-green-700 dark:text-green-400';
    const red = 'text-red-600 dark:text-red-400';
    if (this.unread()) {
      return ['Net P&L', 'Winning trades', 'Average win', 'Average loss'].map((label) => ({ label, value: NO_VALUE, note: '', tone: '' }));
    }
    return [
      { label: 'Net P&L', value: usd(metrics.netPnl), note: `${metrics.totalTrades} qualifying trades`, tone: metrics.netPnl >= 0 ? green : red },
      { label: 'Winning trades', value: percentOneDecimal(metrics.winRate), note: 'Profitable closes', tone: '' },
      { label: 'Average win', value: usd(metrics.avgWin), note: 'Winning trades only', tone: green },
      { label: 'Average loss', value: usd(metrics.avgLoss), note: 'Losing trades only', tone: red },
    ];
  });

  constructor() {
    void this.load();
  }

  private async load(): Promise<void> {
    this.liveMe.set(await this.community.getMe());
    this.loading.set(false);
  }
}
