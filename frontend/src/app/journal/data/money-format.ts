/** The money, points and ratio texts of the dashboard and the journal (US English). */
import { TradeRecord } from './trade-records';

export const NO_VALUE = '—';

// Built once: building a formatter costs far more than using it, and a table formats every row.
const TWO_DECIMALS = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** The absolute value with exactly two decimals and grouping: 1,234.50. */
export function twoDecimals(value: number): string {
  return TWO_DECIMALS.format(Math.abs(value));
}

/** "+$1,234.50" for 0 and above, "-$12.50" below. */
export function signedDollars(value: number): string {
  return `${value < 0 ? '-' : '+'}$${twoDecimals(value)}`;
}

// The typings lag the standard here: "negative" leaves the minus off values that round to zero.
const NEGATIVE_ONLY = 'negative' as Intl.NumberFormatOptions['signDisplay'];

const USD = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD', signDisplay: NEGATIVE_ONLY });

/** The currency form, "-$1,234.50"; a value that rounds to zero carries no minus. */
export function usd(value: number): string {
  return USD.format(value);
}

/** "$12.50" or "-$12.50": commissions, fees and gross results carry no plus. */
export function dollars(value: number): string {
  return `${value < 0 ? '-' : ''}$${twoDecimals(value)}`;
}

/** "55.0%" from a percentage. */
export function percentOneDecimal(value: number): string {
  return `${value.toFixed(1)}%`;
}

/** "2.0:1", or a dash when there is no ratio. */
export function ratioLabel(ratio: number): string {
  return ratio > 0 ? `${ratio.toFixed(1)}:1` : NO_VALUE;
}

type TradeResult = Pick<TradeRecord, 'netPnl' | 'pnlInDollars'>;

/** A trade's net result as the journal and the detail panel write it: +0.00 pts at zero. */
export function tradeResultLabel(trade: TradeResult): string {
  if (trade.pnlInDollars) return signedDollars(trade.netPnl);
  return `${trade.netPnl < 0 ? '-' : '+'}${twoDecimals(trade.netPnl)} pts`;
}

/** A trade's net result as the recent-trades list writes it: a zero in points carries no sign. */
export function recentTradeResult(trade: TradeResult): string {
  if (trade.pnlInDollars) return signedDollars(trade.netPnl);
  const sign = trade.netPnl > 0 ? '+' : trade.netPnl < 0 ? '-' : '';
  return `${sign}${twoDecimals(trade.netPnl)} pts`;
}

/** The result before costs: "-$12.50" or "$12.50", or "-3.00 pts". */
export function grossResultLabel(trade: Pick<TradeRecord, 'grossPnl' | 'pnlInDollars'>): string {
  if (trade.pnlInDollars) return dollars(trade.grossPnl);
  return `${trade.grossPnl < 0 ? '-' : ''}${twoDecimals(trade.grossPnl)} pts`;
}
