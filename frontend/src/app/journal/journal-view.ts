/** The journal's paging, sorting and selection rules. */
import { findRule } from '../rules/rule-catalogue';
import { tradeResultLabel } from './data/money-format';
import { fileDateStamp, journalTimeLabel } from './data/time-format';
import { TradeOutcome, TradeRecord, TradeSortKey, tradeOutcome } from './data/trade-records';

export const PAGE_SIZE = 50;
export const SEARCH_DEBOUNCE_MS = 300;

export type JournalColumnId = TradeSortKey | 'broker' | 'account' | 'violation';

/**
 * The table's columns in the order shown: what a trader reads first leads, so that it stays in
 * view in a narrow window while the detail after it scrolls inside the table. A column with a
 * `sort` key sorts the cloud's list.
 */
export const JOURNAL_COLUMNS: ReadonlyArray<{ id: JournalColumnId; label: string; sort: TradeSortKey | null }> = [
  { id: 'symbol', label: 'Symbol', sort: 'symbol' },
  { id: 'side', label: 'Side', sort: 'side' },
  { id: 'result', label: 'Result', sort: 'result' },
  { id: 'netPnl', label: 'Net P&L', sort: 'netPnl' },
  { id: 'exitTime', label: 'Exit time', sort: 'exitTime' },
  { id: 'quantity', label: 'Qty', sort: 'quantity' },
  { id: 'violation', label: 'Violation', sort: null },
  { id: 'instrument', label: 'Instrument', sort: 'instrument' },
  { id: 'entryPrice', label: 'Entry', sort: 'entryPrice' },
  { id: 'entryTime', label: 'Entry time', sort: 'entryTime' },
  { id: 'exitPrice', label: 'Exit', sort: 'exitPrice' },
  { id: 'broker', label: 'Broker', sort: null },
  { id: 'account', label: 'Account', sort: null },
];

export type SortDirection = 'asc' | 'desc';

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / PAGE_SIZE));
}

/** A second click on the column sorted newest first turns it ascending; any other click sorts descending. */
export function nextSortDirection(current: TradeSortKey, direction: SortDirection, clicked: TradeSortKey): SortDirection {
  return clicked === current && direction === 'desc' ? 'asc' : 'desc';
}

export function allOnPageSelected(pageIds: readonly string[], selection: ReadonlySet<string>): boolean {
  return pageIds.length > 0 && pageIds.every((id) => selection.has(id));
}

/** The header box empties the whole selection when it is ticked, else selects exactly this page. */
export function toggledPageSelection(pageIds: readonly string[], selection: ReadonlySet<string>): Set<string> {
  return allOnPageSelected(pageIds, selection) ? new Set() : new Set(pageIds);
}

export function toggledId(selection: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(selection);
  if (!next.delete(id)) next.add(id);
  return next;
}

export function exportFilename(date: Date = new Date()): string {
  return `VBK_Trades_${fileDateStamp(date)}.xlsx`;
}

export type JournalListState = 'loading' | 'error' | 'empty' | 'empty-period' | 'table' | 'no-match';

/** Which one thing the list shows, tested in this order. */
export function journalListState(loading: boolean, error: boolean, tradeCount: number, hasFilters: boolean, allPeriods: boolean): JournalListState {
  if (loading) return 'loading';
  if (error) return 'error';
  if (tradeCount > 0) return 'table';
  if (hasFilters) return 'no-match';
  return allPeriods ? 'empty' : 'empty-period';
}

/** A row's texts, worked out once per loaded page rather than at every check of the page. */
export interface JournalRow {
  trade: TradeRecord;
  outcome: TradeOutcome;
  violations: string;
  entryTime: string;
  exitTime: string;
  result: string;
}

/** The broken rules by the names the Rules page gives them; a rule this page does not know is named generically. */
export function violationsText(violations: readonly string[] | undefined): string {
  if (!violations?.length) return 'None';
  return violations.map((id) => findRule(id)?.name ?? 'Protection rule').join(', ');
}

export function journalRow(trade: TradeRecord): JournalRow {
  return {
    trade,
    outcome: tradeOutcome(trade),
    violations: violationsText(trade.violations),
    entryTime: journalTimeLabel(trade.entryTime),
    exitTime: journalTimeLabel(trade.exitTime),
    result: tradeResultLabel(trade),
  };
}
