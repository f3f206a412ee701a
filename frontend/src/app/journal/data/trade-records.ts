/** The cloud's closed-trade records and performance figures, and the helpers every screen shares. */

export interface TradeAnnotation {
  notes: string;
  tags: string[];
  /** Optimistic-concurrency counter: a save sends the version the page last saw. */
  version: number;
}

export interface TradeRecord {
  id: string;
  symbol: string;
  contract: string;
  instrument: string;
  side: string;
  quantity: number;
  entryPrice: number;
  exitPrice: number;
  entryTime: string;
  exitTime: string;
  /** Dollars when `pnlInDollars`, else contract points. */
  netPnl: number;
  grossPnl: number;
  pnlInDollars: boolean;
  holdSeconds: number;
  holdType: string;
  commission: number;
  fees: number;
  account: string;
  broker: string;
  closeReason: string;
  violations?: string[];
  annotation?: TradeAnnotation;
}

export type TradeSortKey =
  | 'symbol'
  | 'instrument'
  | 'side'
  | 'quantity'
  | 'entryPrice'
  | 'entryTime'
  | 'exitPrice'
  | 'exitTime'
  | 'result'
  | 'netPnl';

export interface TradeHistoryQuery {
  page: number;
  pageSize: number;
  q?: string;
  /** ISO 8601 instant: the period's start. */
  from?: string;
  broker?: string;
  account?: string;
  side?: string;
  violation?: string;
  sortBy?: TradeSortKey;
  sortDir?: 'asc' | 'desc';
}

export interface TradeHistoryPage {
  trades: TradeRecord[];
  /** Trades matching the query over all pages. */
  total: number;
}

export interface CommunityMetrics {
  netPnl: number;
  /** Percent, 0 to 100. */
  winRate: number;
  totalTrades: number;
  avgWin: number;
  /** Zero or negative. */
  avgLoss: number;
  maxConsecutiveLosses?: number;
  riskReward?: number;
}

/** The profile as the cloud sends it, every field kept, with the two counts as numbers. */
export interface CommunityProfile {
  displayName?: string;
  handle?: string;
  followers: number;
  following: number;
  [field: string]: unknown;
}

export interface CommunitySnapshot {
  profile: CommunityProfile;
  metrics: CommunityMetrics;
}

export type TradePeriod = 'all' | '1d' | '1w' | '1m' | '6m' | '1y';

export type TradeOutcome = 'win' | 'loss' | 'flat';

/** The period's start as ISO 8601 in UTC, or undefined for the whole history. */
export function tradePeriodStart(period: TradePeriod, now: Date = new Date()): string | undefined {
  if (period === 'all') return undefined;
  const start = new Date(now.getTime());
  switch (period) {
    case '1d':
      start.setUTCDate(start.getUTCDate() - 1);
      break;
    case '1w':
      start.setUTCDate(start.getUTCDate() - 7);
      break;
    case '1m':
      start.setUTCMonth(start.getUTCMonth() - 1);
      break;
    case '6m':
      start.setUTCMonth(start.getUTCMonth() - 6);
      break;
    case '1y':
      start.setUTCFullYear(start.getUTCFullYear() - 1);
      break;
  }
  return start.toISOString();
}

/** Only the prices decide: costs that turn a right-way move into a net loss leave it a win. */
export function tradeOutcome(trade: Pick<TradeRecord, 'side' | 'entryPrice' | 'exitPrice'>): TradeOutcome {
  const move = trade.exitPrice - trade.entryPrice;
  if (move === 0) return 'flat';
  const rising = move > 0;
  return (trade.side === 'long') === rising ? 'win' : 'loss';
}
