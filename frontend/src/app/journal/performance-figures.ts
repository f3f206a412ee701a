/** The performance overview's figures when the cloud has none, and the card's derived texts. */
import { fileDateStamp } from './data/time-format';
import { CommunityMetrics, CommunitySnapshot, TradeRecord } from './data/trade-records';

const average = (values: readonly number[]) => (values.length === 0 ? 0 : values.reduce((sum, value) => sum + value, 0) / values.length);

/** Figures from the dollar trades of the journal page; point trades are left out, a zero result counts as neither win nor loss. */
export function journalFallbackSnapshot(trades: readonly TradeRecord[]): CommunitySnapshot {
  const values = trades.filter((trade) => trade.pnlInDollars).map((trade) => trade.netPnl);
  const wins = values.filter((value) => value > 0);
  const losses = values.filter((value) => value < 0);
  const metrics: CommunityMetrics = {
    netPnl: values.reduce((sum, value) => sum + value, 0),
    winRate: values.length === 0 ? 0 : (wins.length / values.length) * 100,
    avgWin: average(wins),
    avgLoss: average(losses),
    totalTrades: values.length,
  };
  return {
    profile: {
      userId: 'me',
      handle: 'private-trader',
      displayName: 'Your performance',
      isPublic: false,
      showTrades: false,
      followers: 0,
      following: 0,
    },
    metrics,
  };
}

/** Wins and losses implied by the win rate: wins rounded, losses never below 0. */
export function winsAndLosses(metrics: Pick<CommunityMetrics, 'totalTrades' | 'winRate'>): { wins: number; losses: number } {
  const wins = Math.round((metrics.totalTrades * metrics.winRate) / 100);
  return { wins, losses: Math.max(0, metrics.totalTrades - wins) };
}

/** The win rate as a share of the gauge, 0 to 1. */
export function winFraction(winRate: number): number {
  return Math.min(1, Math.max(0, winRate / 100));
}

/** Every word's first letter in upper case, the rest as written. */
export function capitalizeWords(text: string): string {
  return text.replace(/(^|\s)(\S)/g, (_match, space: string, letter: string) => space + letter.toUpperCase());
}

export function shareCardFilename(date: Date = new Date()): string {
  return `VBK_Performance_${fileDateStamp(date)}.png`;
}
