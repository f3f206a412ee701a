/** What the trade detail panel draws and writes for one trade. */
import { dollars, grossResultLabel } from './data/money-format';
import { TradeOutcome, TradeRecord } from './data/trade-records';

export const OUTCOME_COLORS: Record<TradeOutcome, string> = { win: '#16a34a', loss: '#dc2626', flat: '#64748b' };
/** Text in the outcome's hue, a shade darker (lighter in the dark theme) so it reads on its own tint. */
export const OUTCOME_TEXT_CLASSES: Record<TradeOutcome, string> = {
  win: 'text-green-800 dark:text-green-400',
  loss: 'text-red-700 dark:text-red-400',
  flat: 'text-slate-600 dark:text-slate-300',
};

/** The curve's ends in a 520 x 220 view box: the lower price at 158, the higher at 58, equal prices at 108. */
export function curveHeights(entryPrice: number, exitPrice: number): { yEntry: number; yExit: number } {
  const lo = Math.min(entryPrice, exitPrice);
  const hi = Math.max(entryPrice, exitPrice);
  const height = (price: number) => (hi === lo ? 108 : 158 - ((price - lo) / (hi - lo)) * 100);
  return { yEntry: height(entryPrice), yExit: height(exitPrice) };
}

export function curvePath(yEntry: number, yExit: number): string {
  return `M 48 ${yEntry} C 180 ${yEntry} 340 ${yExit} 472 ${yExit}`;
}

export function areaPath(yEntry: number, yExit: number): string {
  return `${curvePath(yEntry, yExit)} L 472 168 L 48 168 Z`;
}

/** "+2.00 pts"; a fall keeps its own minus. */
export function priceDelta(trade: Pick<TradeRecord, 'entryPrice' | 'exitPrice'>): string {
  const delta = trade.exitPrice - trade.entryPrice;
  return `${delta >= 0 ? '+' : ''}${delta.toFixed(2)} pts`;
}

/** Whole minutes below 90 ("89 min"), hours with one decimal from there ("1.5 hr"). */
export function holdLabel(holdSeconds: number): string {
  const minutes = Math.round(holdSeconds / 60);
  return minutes < 90 ? `${minutes} min` : `${(minutes / 60).toFixed(1)} hr`;
}

export interface DetailField {
  label: string;
  value: string;
}

export function detailFields(trade: TradeRecord): DetailField[] {
  return [
    { label: 'Account', value: trade.account },
    { label: 'Broker', value: trade.broker },
    { label: 'Close reason', value: (trade.closeReason ?? '').replaceAll('_', ' ') },
    { label: 'Commission', value: dollars(trade.commission) },
    { label: 'Fees', value: dollars(trade.fees) },
    { label: 'Gross P&L', value: grossResultLabel(trade) },
  ];
}

export const MAX_TAGS = 20;

/** The typed tag text as a list: split at commas, trimmed, empties dropped, the first 20 kept. */
export function parseTags(text: string): string[] {
  return text
    .split(',')
    .map((tag) => tag.trim())
    .filter((tag) => tag !== '')
    .slice(0, MAX_TAGS);
}
