import { ChangeDetectionStrategy, Component, inject, signal } from '@angular/core';
import { RouterLink } from '@angular/router';
import { recentTradeResult } from '../journal/data/money-format';
import { closedTimeLabel } from '../journal/data/time-format';
import { TradeHistoryService } from '../journal/data/trade-history.service';
import { TradeRecord } from '../journal/data/trade-records';

export const RECENT_TRADES_ERROR = 'Recent trades couldn’t load right now. Your journal data is unchanged.';

function resultClass(netPnl: number): string {
  if (netPnl > 0) return 'text-green-700 dark:text-green-400';
  return netPnl < 0 ? 'text-red-600 dark:text-red-400' : 'text-zinc-500 dark:text-zinc-400';
}

/** The last five closed trades. */
@Component({
  selector: 'app-recent-trades',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterLink],
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="recent-trades">
      <header class="flex items-start justify-between gap-3">
        <div>
          <h2 class="font-semibold">Last 5 trades</h2>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Your latest broker-synced closes</p>
        </div>
        <a routerLink="/app/journal" class="text-sm font-medium text-orange-700 dark:text-orange-500">View journal</a>
      </header>
      @if (loading()) {
        @for (row of [1, 2, 3]; track row) {
          <div class="mt-3 h-8 animate-pulse rounded bg-zinc-100 dark:bg-zinc-800" data-testid="recent-trades-placeholder"></div>
        }
      } @else if (error()) {
        <p class="mt-3 text-sm text-red-600 dark:text-red-500" data-testid="recent-trades-error">{{ errorText }}</p>
      } @else if (trades().length === 0) {
        <div class="mt-3 text-sm" data-testid="recent-trades-empty">
          <p class="font-medium">No closed trades yet</p>
          <p class="text-zinc-500 dark:text-zinc-400">Your latest five trades will appear here after a connected broker records a close.</p>
        </div>
      } @else {
        <div class="mt-3 overflow-x-auto">
          <table class="w-full text-left text-sm">
            <thead class="text-xs text-zinc-500 dark:text-zinc-400">
              <tr><th class="py-1">Market</th><th>Side</th><th>Qty</th><th>Closed</th><th class="text-right">Result</th></tr>
            </thead>
            <tbody>
              @for (trade of trades(); track trade.id) {
                <tr class="border-t border-zinc-100 dark:border-zinc-800" data-testid="recent-trade">
                  <td class="py-2"><span class="font-medium">{{ trade.symbol }}</span>&ngsp;<span class="text-xs text-zinc-500 dark:text-zinc-400">{{ trade.contract }}</span></td>
                  <td [class]="trade.side === 'long' ? 'text-blue-600' : 'text-violet-600'">{{ trade.side === 'long' ? 'Long' : 'Short' }}</td>
                  <td>{{ trade.quantity }}</td>
                  <td>{{ closed(trade) }}</td>
                  <td class="text-right font-medium" data-testid="recent-trade-result" [class]="resultClass(trade.netPnl)">{{ result(trade) }}</td>
                </tr>
              }
            </tbody>
          </table>
        </div>
      }
    </section>
  `,
})
export class RecentTradesComponent {
  private readonly history = inject(TradeHistoryService);
  protected readonly errorText = RECENT_TRADES_ERROR;
  protected readonly result = recentTradeResult;
  protected readonly resultClass = resultClass;
  protected readonly closed = (trade: TradeRecord) => closedTimeLabel(trade.exitTime);

  readonly trades = signal<TradeRecord[]>([]);
  readonly loading = signal(true);
  readonly error = signal(false);

  constructor() {
    void this.load();
  }

  private async load(): Promise<void> {
    const page = await this.history.list({ page: 1, pageSize: 5 });
    if (page) this.trades.set(page.trades.slice(0, 5));
    else this.error.set(true);
    this.loading.set(false);
  }
}
