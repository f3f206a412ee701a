/** Shapes of the enforcement service's pipe messages, as the front end reads and builds them. */

export type BreachAction = 'wait_until_flat' | 'close_then_block';

export interface TimeWindow {
  /** Bit 0 Monday to bit 6 Sunday. */
  days: number;
  /** Minutes of the US Eastern day, 0 to 1440. */
  start_min: number;
  end_min: number;
}

export interface RuleConfig {
  active: boolean;
  breach_action: BreachAction | string;
  loss_limit: number | null;
  profit_target: number | null;
  max_trades: number | null;
  max_contracts: number | null;
  max_contracts_symbol: number | null;
  max_open_positions: number | null;
  weekly_loss_limit: number | null;
  weekly_profit_target: number | null;
  max_consecutive_losses: number | null;
  psi_below: number | null;
  cooldown_minutes: number | null;
  time_windows: TimeWindow[];
}

export interface BrokerGroupStatus {
  group: string;
  enforcing: boolean;
  breach_locked: boolean;
  breach_pending: boolean;
  schedule_locked: boolean;
  cloud_locked: boolean;
  release_at: number | null;
  hosts_blocked: boolean;
  firewall_blocked: boolean;
  accounts_capped: boolean;
  flatten_verified: boolean;
}

export interface DaemonStatus {
  enforcing: boolean;
  lock_active: boolean;
  elevated: boolean;
  brokers: BrokerGroupStatus[];
  cloud_relay_pending: boolean;
  blocked_attempt_sequence: number;
  blocked_attempt_at: number | null;
}

export interface AccountSnapshot {
  id: number;
  name: string;
  balance: number;
  pnl: number;
  login: string;
  broker?: string;
  demo: boolean;
}

export interface FeedSnapshot {
  connected: boolean;
  authenticated: boolean;
  broker: string | null;
  account_id: number | null;
  pnl: number;
  trade_count: number;
  psi: number;
  round_trips: number;
  win_rate: number;
  risk_reward: number;
  consecutive_losses: number;
  accounts: AccountSnapshot[];
  last_error: string | null;
}

export type BlockTarget = { kind: 'tradovate' } | { kind: 'ninja_trader'; exe_path?: string };

export type AppRequest =
  | { type: 'ping' }
  | { type: 'get_status' }
  | { type: 'get_feed' }
  | { type: 'get_rules' }
  | { type: 'apply_block'; targets: BlockTarget[] }
  | { type: 'connect_oauth'; access_token: string; demo: boolean; broker: string }
  | { type: 'disconnect'; login: string }
  | { type: 'set_rules'; rules: RuleConfig; sync_cloud: false }
  | {
      type: 'set_cloud_auth';
      api_base_url: string;
      protection_api_base_url: string;
      jwt: string;
      user_id: string;
      device_id: string;
    }
  | { type: 'clear_cloud_auth' };

/** A reply as it arrives: tagged by `type`, the members beside it. */
export type AppResponse = { type: string; message?: string } & Record<string, unknown>;
