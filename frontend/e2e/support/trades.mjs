// Closed trades as the cloud's history holds them, for screens that only need a full journal.
const HOUR = 3_600_000;

/** `count` futures trades closed an hour apart, newest first, alternating a win and a loss. */
export function closedTrades(count) {
  return Array.from({ length: count }, (_, index) => ({
    id: `t-${index}`,
    symbol: 'ESZ6',
    contract: 'Dec 2026',
    instrument: 'Futures',
    side: index % 2 ? 'short' : 'long',
    quantity: 2,
    entryPrice: 6012.25,
    exitPrice: 6020.5,
    entryTime: new Date(Date.now() - (index + 2) * HOUR).toISOString(),
    exitTime: new Date(Date.now() - (index + 1) * HOUR).toISOString(),
    netPnl: index % 2 ? -1204.5 : 1295.5,
    grossPnl: 1300,
    pnlInDollars: true,
    holdSeconds: 1800,
    holdType: 'Intraday',
    commission: 3,
    fees: 1.5,
    account: 'TOPSTEP-50K-1234567',
    broker: 'tradovate',
    closeReason: 'stop_loss_hit',
    violations: index % 3 === 0 ? ['max_trades', 'max_daily_loss'] : [],
  }));
}
