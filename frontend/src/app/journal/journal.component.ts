import { ChangeDetectionStrategy, Component, DestroyRef, computed, inject, signal } from '@angular/core';
import { TradeHistoryService } from './data/trade-history.service';
import { TradeHistoryQuery, TradePeriod, TradeRecord, TradeSortKey, tradePeriodStart } from './data/trade-records';
import { CommunityOverviewComponent } from './community-overview.component';
import { JournalToolbarComponent } from './journal-toolbar.component';
import {
  PAGE_SIZE,
  SEARCH_DEBOUNCE_MS,
  JOURNAL_COLUMNS,
  SortDirection,
  allOnPageSelected,
  exportFilename,
  journalListState,
  journalRow,
  nextSortDirection,
  pageCount,
  toggledId,
  toggledPageSelection,
} from './journal-view';
import { TradeDetailComponent } from './trade-detail.component';

export const LOAD_ERROR = "Couldn't load your trades right now -- retrying on next visit.";

const OUTCOME_BADGES = {
  win: 'bg-green-100 text-green-800 dark:bg-green-950 dark:text-green-200',
  loss: 'bg-red-100 text-red-800 dark:bg-red-950 dark:text-red-200',
  flat: 'bg-zinc-100 text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300',
};
const OUTCOME_TEXT = { win: 'text-green-700 dark:text-green-500', loss: 'text-red-600 dark:text-red-500', flat: 'text-zinc-500 dark:text-zinc-400' };

/** Every closed broker trade, fifty to a page, with filters, sorting, a selection to export and a detail panel. */
@Component({
  selector: 'app-journal',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [CommunityOverviewComponent, JournalToolbarComponent, TradeDetailComponent],
  template: `
    <div class="space-y-5">
      <header>
        <h1 class="text-2xl font-semibold">Trade journal</h1>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Every completed broker trade, in one place.</p>
      </header>

      <app-community-overview [fallbackTrades]="trades()" [fallbackFailed]="error()" />

      <section class="space-y-3 rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
        <div>
          <h2 class="font-semibold">Trades</h2>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Showing up to {{ pageSize }} entries per page</p>
        </div>
        <app-journal-toolbar [query]="q()" [period]="period()" [broker]="broker()" [account]="account()" [side]="side()"
                             [violation]="violation()" [busyExport]="busyExport()" [hasTrades]="trades().length > 0"
                             [selectionCount]="selection().size"
                             (queryChange)="onSearch($event)" (brokerChange)="onBroker($event)" (accountChange)="onAccount($event)"
                             (periodChange)="onPeriod($event)" (sideChange)="onSide($event)" (violationChange)="onViolation($event)"
                             (exportTrades)="exportXlsx()" />
        @switch (listState()) {
          @case ('loading') {
            <p class="py-6 text-center text-sm text-zinc-500 dark:text-zinc-400" data-testid="journal-loading">Loading trades...</p>
          }
          @case ('error') {
            <p class="py-6 text-center text-sm text-red-600 dark:text-red-500" data-testid="journal-error">{{ loadError }}</p>
          }
          @case ('empty') {
            <div class="py-6 text-center text-sm" data-testid="journal-empty">
              <p class="font-medium">No trades yet.</p>
              <p class="text-zinc-500 dark:text-zinc-400">Trades appear here automatically after your connected broker records a close.</p>
            </div>
          }
          @case ('empty-period') {
            <div class="py-6 text-center text-sm" data-testid="journal-empty">
              <p class="font-medium">No trades in this period.</p>
              <p class="text-zinc-500 dark:text-zinc-400">Choose a wider range to see more of your history.</p>
            </div>
          }
          @case ('no-match') {
            <p class="py-6 text-center text-sm text-zinc-500 dark:text-zinc-400" data-testid="journal-empty">No trades match the selected filters.</p>
          }
          @case ('table') {
            <div class="overflow-x-auto">
              <table class="w-full whitespace-nowrap text-left text-sm" data-testid="journal-table">
                <thead class="text-xs text-zinc-500 dark:text-zinc-400">
                  <tr>
                    <th class="py-2 pr-2"><input type="checkbox" aria-label="Select this page" data-testid="select-page"
                                                 [checked]="pageSelected()" (change)="togglePage()" /></th>
                    @for (column of columns; track column.id) {
                      @if (column.sort; as key) {
                        <th class="pr-3"><button type="button" [attr.data-testid]="'sort-' + key" (click)="sort(key)">{{ column.label }}{{ arrow(key) }}</button></th>
                      } @else {
                        <th class="pr-3">{{ column.label }}</th>
                      }
                    }
                    <th></th>
                  </tr>
                </thead>
                <tbody>
                  @for (row of rows(); track row.trade.id) {
                    @let trade = row.trade;
                    <tr class="cursor-pointer border-t border-zinc-100 hover:bg-zinc-50 dark:border-zinc-800 dark:hover:bg-zinc-900"
                        data-testid="journal-row" (click)="selected.set(trade)">
                      <td class="py-2 pr-2" (click)="$event.stopPropagation()">
                        <input type="checkbox" [attr.aria-label]="'Select ' + trade.symbol" data-testid="select-trade"
                               [checked]="selection().has(trade.id)" (change)="toggle(trade.id)" /></td>
                      @for (column of columns; track column.id) {
                        @switch (column.id) {
                          @case ('symbol') {
                            <td class="pr-3"><p class="font-medium" data-testid="row-symbol">{{ trade.symbol }}</p><p class="text-xs text-zinc-500 dark:text-zinc-400">{{ trade.contract }}</p></td>
                          }
                          @case ('side') {
                            <td class="pr-3 capitalize">{{ trade.side }}</td>
                          }
                          @case ('result') {
                            <td class="pr-3"><span class="rounded px-1.5 py-0.5 text-xs font-medium capitalize" [class]="badge[row.outcome]">{{ row.outcome }}</span></td>
                          }
                          @case ('netPnl') {
                            <td class="pr-3 font-medium" data-testid="row-pnl" [class]="outcomeText[row.outcome]">{{ row.result }}</td>
                          }
                          @case ('exitTime') {
                            <td class="pr-3" data-testid="row-exit-time">{{ row.exitTime }}</td>
                          }
                          @case ('quantity') {
                            <td class="pr-3">{{ trade.quantity }}</td>
                          }
                          @case ('violation') {
                            <td class="pr-3">{{ row.violations }}</td>
                          }
                          @case ('instrument') {
                            <td class="pr-3">{{ trade.instrument }}</td>
                          }
                          @case ('entryPrice') {
                            <td class="pr-3">{{ trade.entryPrice }}</td>
                          }
                          @case ('entryTime') {
                            <td class="pr-3">{{ row.entryTime }}</td>
                          }
                          @case ('exitPrice') {
                            <td class="pr-3">{{ trade.exitPrice }}</td>
                          }
                          @case ('broker') {
                            <td class="pr-3">{{ trade.broker }}</td>
                          }
                          @case ('account') {
                            <td class="pr-3">{{ trade.account }}</td>
                          }
                        }
                      }
                      <td><button type="button" class="text-sm font-medium text-orange-700 dark:text-orange-500" data-testid="view-details"
                                  (click)="$event.stopPropagation(); selected.set(trade)">View details</button></td>
                    </tr>
                  }
                </tbody>
              </table>
            </div>
            <div class="flex flex-wrap items-center gap-3 text-sm">
              <span class="text-zinc-500 dark:text-zinc-400" data-testid="journal-showing">Showing {{ trades().length }} of {{ total() }} trades</span>
              <span class="ml-auto"></span>
              <button type="button" data-testid="page-previous" [disabled]="page() <= 1" (click)="go(page() - 1)"
                      class="rounded-lg border border-zinc-300 px-3 py-1 disabled:opacity-40 dark:border-zinc-700">Previous</button>
              <span data-testid="journal-page">Page {{ page() }} of {{ pages() }}</span>
              <button type="button" data-testid="page-next" [disabled]="page() >= pages()" (click)="go(page() + 1)"
                      class="rounded-lg border border-zinc-300 px-3 py-1 disabled:opacity-40 dark:border-zinc-700">Next</button>
            </div>
          }
        }
      </section>
    </div>
    @if (selected(); as trade) {
      <app-trade-detail [trade]="trade" (close)="selected.set(null)" />
    }
  `,
})
export class JournalComponent {
  private readonly history = inject(TradeHistoryService);
  protected readonly pageSize = PAGE_SIZE;
  protected readonly columns = JOURNAL_COLUMNS;
  protected readonly loadError = LOAD_ERROR;
  protected readonly badge = OUTCOME_BADGES;
  protected readonly outcomeText = OUTCOME_TEXT;

  readonly trades = signal<TradeRecord[]>([]);
  readonly total = signal(0);
  readonly page = signal(1);
  readonly period = signal<TradePeriod>('all');
  readonly q = signal('');
  readonly broker = signal('');
  readonly account = signal('');
  readonly side = signal('');
  readonly violation = signal('');
  readonly sortBy = signal<TradeSortKey>('exitTime');
  readonly sortDir = signal<SortDirection>('desc');
  readonly loading = signal(true);
  readonly error = signal(false);
  readonly selected = signal<TradeRecord | null>(null);
  readonly selection = signal<ReadonlySet<string>>(new Set());
  readonly busyExport = signal(false);

  readonly pages = computed(() => pageCount(this.total()));
  readonly hasFilters = computed(() => [this.q(), this.broker(), this.account(), this.side(), this.violation()].some((value) => value !== ''));
  protected readonly listState = computed(() =>
    journalListState(this.loading(), this.error(), this.trades().length, this.hasFilters(), this.period() === 'all'),
  );
  protected readonly pageSelected = computed(() => allOnPageSelected(this.pageIds(), this.selection()));
  private readonly pageIds = computed(() => this.trades().map((trade) => trade.id));
  protected readonly rows = computed(() => this.trades().map(journalRow));

  private searchTimer: ReturnType<typeof setTimeout> | null = null;
  /** Overlapping loads: only the newest one's answer is shown. */
  private loadSequence = 0;

  constructor() {
    inject(DestroyRef).onDestroy(() => this.cancelSearchTimer());
    void this.load();
  }

  currentQuery(page: number): TradeHistoryQuery {
    const optional = (value: string) => (value === '' ? undefined : value);
    return {
      page,
      pageSize: PAGE_SIZE,
      q: optional(this.q()),
      from: tradePeriodStart(this.period()),
      broker: optional(this.broker()),
      account: optional(this.account()),
      side: optional(this.side()),
      violation: optional(this.violation()),
      sortBy: this.sortBy(),
      sortDir: this.sortDir(),
    };
  }

  onSearch(value: string): void {
    this.q.set(value);
    this.debounce();
  }

  onBroker(value: string): void {
    this.broker.set(value);
    this.debounce();
  }

  onAccount(value: string): void {
    this.account.set(value);
    this.debounce();
  }

  onSide(value: string): void {
    this.side.set(value);
    void this.resetAndLoad();
  }

  onViolation(value: string): void {
    this.violation.set(value);
    void this.resetAndLoad();
  }

  onPeriod(value: TradePeriod): void {
    this.period.set(value);
    void this.resetAndLoad();
  }

  /** A new sort starts from page 1 and keeps the selection. */
  sort(column: TradeSortKey): void {
    this.sortDir.set(nextSortDirection(this.sortBy(), this.sortDir(), column));
    this.sortBy.set(column);
    this.page.set(1);
    void this.load();
  }

  /** Paging keeps the selection, so trades can be picked across pages. */
  go(page: number): void {
    this.page.set(page);
    void this.load();
  }

  toggle(id: string): void {
    this.selection.set(toggledId(this.selection(), id));
  }

  togglePage(): void {
    this.selection.set(toggledPageSelection(this.pageIds(), this.selection()));
  }

  async exportXlsx(): Promise<void> {
    this.busyExport.set(true);
    try {
      await this.history.downloadXlsx(this.currentQuery(1), [...this.selection()], exportFilename());
    } finally {
      this.busyExport.set(false);
    }
  }

  protected arrow(column: TradeSortKey): string {
    if (column !== this.sortBy()) return '';
    return this.sortDir() === 'asc' ? ' ↑' : ' ↓';
  }

  private debounce(): void {
    this.cancelSearchTimer();
    this.searchTimer = setTimeout(() => {
      this.searchTimer = null;
      void this.resetAndLoad();
    }, SEARCH_DEBOUNCE_MS);
  }

  private cancelSearchTimer(): void {
    if (this.searchTimer !== null) clearTimeout(this.searchTimer);
    this.searchTimer = null;
  }

  private resetAndLoad(): Promise<void> {
    this.page.set(1);
    this.selection.set(new Set());
    return this.load();
  }

  private async load(): Promise<void> {
    const sequence = ++this.loadSequence;
    this.loading.set(true);
    this.error.set(false);
    const answer = await this.history.list(this.currentQuery(this.page()));
    if (sequence !== this.loadSequence) return;
    if (answer) {
      this.trades.set(answer.trades);
      this.total.set(answer.total);
    } else {
      this.error.set(true);
    }
    this.loading.set(false);
  }
}
