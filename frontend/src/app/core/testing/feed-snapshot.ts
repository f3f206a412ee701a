import { FeedSnapshot } from '../daemon/daemon-protocol';

/** A connected, authenticated feed with no broker, accounts or figures; `overrides` set the rest. */
export function feedSnapshot(overrides: Partial<FeedSnapshot> = {}): FeedSnapshot {
  return {
    connected: true,
    authenticated: true,
    broker: null,
    account_id: null,
    pnl: 0,
    trade_count: 0,
    psi: 100,
    round_trips: 0,
    win_rate: 0,
    risk_reward: 0,
    consecutive_losses: 0,
    accounts: [],
    last_error: null,
    ...overrides,
  };
}
