import { describe, expect, it } from 'vitest';
import { TradeRecord } from './data/trade-records';
import { exportLabel } from './journal-toolbar.component';
import {
  allOnPageSelected,
  exportFilename,
  journalListState,
  nextSortDirection,
  pageCount,
  toggledId,
  toggledPageSelection,
  violationsText,
} from './journal-view';
import { capitalizeWords, journalFallbackSnapshot, shareCardFilename, winFraction, winsAndLosses } from './performance-figures';
import { areaPath, curveHeights, curvePath, detailFields, holdLabel, parseTags, priceDelta } from './trade-detail-view';

describe('journal paging, sorting and selection', () => {
  it.each([
    [0, 1],
    [50, 1],
    [51, 2],
    [101, 3],
  ])('%d trades make %d pages', (total, pages) => {
    expect(pageCount(total)).toBe(pages);
  });

  it.each([
    [undefined, 'None'],
    [[], 'None'],
    [['max_trades', 'max_daily_loss'], 'Max Daily Trades, Daily Loss Limit'],
    [['rule_from_a_newer_app'], 'Protection rule'],
  ])('names the violations %j as "%s"', (violations, text) => {
    expect(violationsText(violations)).toBe(text);
  });

  it('turns the sorted column ascending once, and starts any other column descending', () => {
    expect(nextSortDirection('exitTime', 'desc', 'exitTime')).toBe('asc');
    expect(nextSortDirection('exitTime', 'asc', 'exitTime')).toBe('desc');
    expect(nextSortDirection('exitTime', 'asc', 'symbol')).toBe('desc');
  });

  it('ticks the header box only when the page has trades and all are selected', () => {
    expect(allOnPageSelected([], new Set(['a']))).toBe(false);
    expect(allOnPageSelected(['a', 'b'], new Set(['a', 'b', 'z']))).toBe(true);
    expect(allOnPageSelected(['a', 'b'], new Set(['a']))).toBe(false);
  });

  it('selects exactly the page from the header, dropping other pages, and empties everything when all were ticked', () => {
    expect([...toggledPageSelection(['a', 'b'], new Set(['z', 'a']))]).toEqual(['a', 'b']);
    expect([...toggledPageSelection(['a', 'b'], new Set(['z', 'a', 'b']))]).toEqual([]);
    expect([...toggledId(new Set(['a']), 'b')]).toEqual(['a', 'b']);
    expect([...toggledId(new Set(['a', 'b']), 'a')]).toEqual(['b']);
  });

  it.each<[boolean, boolean, number, boolean, boolean, string]>([
    [true, true, 5, true, true, 'loading'],
    [false, true, 5, false, true, 'error'],
    [false, false, 0, false, true, 'empty'],
    [false, false, 0, false, false, 'empty-period'],
    [false, false, 3, true, false, 'table'],
    [false, false, 0, true, true, 'no-match'],
  ])('loading=%s error=%s trades=%d filters=%s all=%s shows %s', (loading, error, count, filters, all, state) => {
    expect(journalListState(loading, error, count, filters, all)).toBe(state);
  });

  it('labels the export button and names the file by the local date', () => {
    expect([exportLabel(true, 3), exportLabel(false, 3), exportLabel(false, 0)]).toEqual(['Exporting...', 'Export 3', 'Export']);
    expect(exportFilename(new Date(2026, 2, 5, 9))).toBe('VBK_Trades_03052026.xlsx');
    expect(shareCardFilename(new Date(2026, 2, 5, 9))).toBe('VBK_Performance_03052026.png');
  });
});

describe('trade detail', () => {
  it.each([
    [100, 102, 158, 58],
    [102, 100, 58, 158],
    [100, 100, 108, 108],
  ])('entry %d and exit %d sit at %d and %d', (entry, exit, yEntry, yExit) => {
    expect(curveHeights(entry, exit)).toEqual({ yEntry, yExit });
  });

  it('draws the curve between the two markers and closes the area at the base line', () => {
    expect(curvePath(158, 58)).toBe('M 48 158 C 180 158 340 58 472 58');
    expect(areaPath(158, 58)).toBe('M 48 158 C 180 158 340 58 472 58 L 472 168 L 48 168 Z');
  });

  it.each([
    [5370, '1.5 hr'],
    [5340, '89 min'],
    [29, '0 min'],
    [30, '1 min'],
    [7200, '2.0 hr'],
  ])('a hold of %d s reads %s', (seconds, label) => {
    expect(holdLabel(seconds)).toBe(label);
  });

  it('writes the price move with its own sign', () => {
    expect(priceDelta({ entryPrice: 100, exitPrice: 102.5 })).toBe('+2.50 pts');
    expect(priceDelta({ entryPrice: 100, exitPrice: 100 })).toBe('+0.00 pts');
    expect(priceDelta({ entryPrice: 100, exitPrice: 99 })).toBe('-1.00 pts');
  });

  it('keeps up to twenty tags, trimmed, without empty ones', () => {
    expect(parseTags('a, ,b,,c')).toEqual(['a', 'b', 'c']);
    expect(parseTags(Array.from({ length: 25 }, (_, index) => `t${index}`).join(','))).toHaveLength(20);
    expect(parseTags('')).toEqual([]);
  });

  it('lists the broker facts', () => {
    const trade = { account: 'A-1', broker: 'tradovate', closeReason: 'stop_loss_hit', commission: 2.5, fees: 1, grossPnl: -12.5, pnlInDollars: true } as TradeRecord;
    expect(detailFields(trade).map((field) => `${field.label}: ${field.value}`)).toEqual([
      'Account: A-1',
      'Broker: tradovate',
      'Close reason: stop loss hit',
      'Commission: $2.50',
      'Fees: $1.00',
      'Gross P&L: -$12.50',
    ]);
    expect(detailFields({ ...trade, grossPnl: -3, pnlInDollars: false }).at(-1)?.value).toBe('-3.00 pts');
  });
});

describe('performance figures', () => {
  const trade = (netPnl: number, pnlInDollars = true) => ({ netPnl, pnlInDollars }) as TradeRecord;

  it('works the fallback out of the dollar trades only', () => {
    const { profile, metrics } = journalFallbackSnapshot([trade(100), trade(-50), trade(0), trade(40, false)]);
    expect(metrics.totalTrades).toBe(3);
    expect(metrics.netPnl).toBe(50);
    expect(metrics.winRate).toBeCloseTo(33.33, 2);
    expect([metrics.avgWin, metrics.avgLoss]).toEqual([100, -50]);
    expect(profile).toMatchObject({ handle: 'private-trader', displayName: 'Your performance', followers: 0 });
  });

  it('gives zeros without dollar trades', () => {
    expect(journalFallbackSnapshot([trade(5, false)]).metrics).toEqual({ netPnl: 0, winRate: 0, avgWin: 0, avgLoss: 0, totalTrades: 0 });
  });

  it.each([
    [55, 11, 6, 5, 0.55],
    [120, 10, 12, 0, 1],
    [0, 0, 0, 0, 0],
  ])('a win rate of %d over %d trades draws %d wins, %d losses and a %d gauge', (winRate, totalTrades, wins, losses, share) => {
    expect(winsAndLosses({ winRate, totalTrades })).toEqual({ wins, losses });
    expect(winFraction(winRate)).toBe(share);
  });

  it('capitalizes each word and leaves the rest as written', () => {
    expect(capitalizeWords('swing desk')).toBe('Swing Desk');
    expect(capitalizeWords('mcLean  trading')).toBe('McLean  Trading');
  });
});
