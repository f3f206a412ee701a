/** The dashboard's rows and texts, worked out from the service's and the cloud's records. */
import { DaemonStatus, FeedSnapshot, RuleConfig } from '../core/daemon/daemon-protocol';
import { findBroker, loginAccountName, resolveAccountBroker } from '../shared/broker-catalogue';
import { CloudConnection } from '../core/cloud/cloud-connection';
import { DeviceConnection } from '../core/cloud/cloud-rules.service';
import { NO_VALUE, twoDecimals } from '../journal/data/money-format';
import { HomeAccountRow, daemonFeedDegraded, missingConnectionFallbacks } from './home-status';

export function brokerLabel(broker: string | null | undefined): string {
  const id = broker || 'tradovate';
  if (id === 'tradovate-demo') return 'Tradovate demo';
  return findBroker(id)?.name ?? id;
}

/** Service accounts first, then the cloud's, then one placeholder per device login that has no row. */
export function buildAccountRows(
  feed: FeedSnapshot | null,
  cloudAccounts: readonly CloudConnection[],
  cloudAccountsUnavailable: boolean,
  deviceLogins: readonly DeviceConnection[],
): HomeAccountRow[] {
  const degraded = daemonFeedDegraded(feed);
  const serviceRows: HomeAccountRow[] = (feed?.accounts ?? []).map((account) => ({
    broker: account.broker || null,
    name: account.name,
    demo: account.demo ?? false,
    balance: account.balance ?? null,
    pnl: account.pnl ?? null,
    degraded,
  }));
  const cloudRows: HomeAccountRow[] = cloudAccounts.map((account) => {
    const resolved = resolveAccountBroker(account.broker, account.title, account.accountNumber);
    return {
      broker: account.broker,
      name: account.accountNumber,
      demo: account.demo,
      balance: account.balance,
      pnl: account.pnl,
      currency: account.currency,
      degraded: cloudAccountsUnavailable,
      logoId: resolved.brokerId,
      label: resolved.label,
      displayName: resolved.number,
    };
  });
  const built = [...serviceRows, ...cloudRows];
  const placeholders: HomeAccountRow[] = missingConnectionFallbacks(built, deviceLogins).map((connection) => ({
    broker: connection.broker,
    name: loginAccountName(connection.broker),
    demo: connection.demo,
    balance: null,
    pnl: null,
    degraded: true,
  }));
  return [...built, ...placeholders];
}

function currencyText(value: number, currency: string | null, exactCents: boolean): string {
  if (currency === null) return twoDecimals(value);
  const cents = exactCents ? { minimumFractionDigits: 2, maximumFractionDigits: 2 } : {};
  return value.toLocaleString('en-US', { style: 'currency', currency, ...cents });
}

/** A balance in its currency ($1,234.50); a currency given as null writes the bare number. */
export function fmtBalance(value: number | null | undefined, currency: string | null = 'USD'): string {
  if (value == null) return NO_VALUE;
  return currencyText(value, currency, false);
}

/** A signed result with exactly two decimals: +$12.00, -€3.50, +12.00. */
export function fmtPnl(value: number | null | undefined, currency: string | null = 'USD'): string {
  if (value == null) return NO_VALUE;
  return `${value < 0 ? '-' : '+'}${currencyText(Math.abs(value), currency, true)}`;
}

/** Today's result: the service's, plus every cloud account's that is kept in US dollars. */
export function todaysPnl(feed: FeedSnapshot | null, cloudAccounts: readonly CloudConnection[]): number {
  const cloud = cloudAccounts.filter((account) => account.currency === 'USD').reduce((sum, account) => sum + (account.pnl ?? 0), 0);
  return (feed?.pnl ?? 0) + cloud;
}

/** Broker limits wait to be restored once no breach, schedule or cloud lock holds their group. */
export function capRestorePending(status: DaemonStatus | null): boolean {
  return (status?.brokers ?? []).some(
    (group) => group.accounts_capped && !group.breach_locked && !group.schedule_locked && !group.cloud_locked,
  );
}

/** Protection layers only a mobile host's service reports; the desktop service never sends them. */
const PROTECTION_LAYERS: ReadonlyArray<[string, string]> = [
  ['accessibility_enabled', 'app shield'],
  ['vpn_consented', 'network blocking'],
  ['device_admin_active', 'uninstall protection'],
];

export function protectionGaps(status: DaemonStatus | null): string[] {
  if (!status) return [];
  const fields = status as unknown as Record<string, unknown>;
  return PROTECTION_LAYERS.filter(([field]) => fields[field] === false).map(([, gap]) => gap);
}

export function protectionSummary(gaps: readonly string[]): string {
  if (gaps.length <= 1) return gaps[0] ?? '';
  if (gaps.length === 2) return `${gaps[0]} and ${gaps[1]}`;
  return `${gaps.slice(0, -1).join(', ')}, and ${gaps[gaps.length - 1]}`;
}

export function protectionGapMessage(gaps: readonly string[]): string {
  const one = gaps.length === 1;
  return `Your ${protectionSummary(gaps)} ${one ? 'is' : 'are'} off — a trading lock can't fully block your broker until you turn ${one ? 'it' : 'them'} on.`;
}

export interface EnabledRuleRow {
  label: string;
  value: string;
}

const limit = (value: number | null | undefined): value is number => typeof value === 'number' && value > 0;
const money = (value: number) => `$${value.toLocaleString()}`;
const count = (value: number) => String(value);

const RULE_ROWS: ReadonlyArray<[keyof RuleConfig, string, (value: number) => string]> = [
  ['loss_limit', 'Daily loss limit', money],
  ['profit_target', 'Daily profit target', money],
  ['weekly_loss_limit', 'Weekly loss limit', money],
  ['weekly_profit_target', 'Weekly profit target', money],
  ['max_trades', 'Max daily trades', count],
  ['max_contracts', 'Max contracts', count],
  ['max_contracts_symbol', 'Max per symbol', count],
  ['max_open_positions', 'Max open positions', count],
  ['max_consecutive_losses', 'Max consecutive losses', count],
  ['psi_below', 'Discipline guard (PSI)', (value) => `< ${value}`],
  ['cooldown_minutes', 'Revenge cooldown', (value) => `${value} min`],
];

/** The limits of a rule set that hold, in a fixed order; the set's `active` flag is not consulted. */
export function enabledRules(rules: RuleConfig | null): EnabledRuleRow[] {
  if (!rules) return [];
  const rows: EnabledRuleRow[] = [];
  for (const [field, label, show] of RULE_ROWS) {
    const value = rules[field] as number | null | undefined;
    if (limit(value)) rows.push({ label, value: show(value) });
  }
  const windows = rules.time_windows?.length ?? 0;
  if (windows > 0) rows.push({ label: 'Time restrictions', value: `${windows} ${windows === 1 ? 'window' : 'windows'}` });
  return rows;
}

/** A rule set limit when it is set and above 0. */
export function ruleLimit(rules: RuleConfig | null, field: 'max_trades' | 'max_consecutive_losses'): number | null {
  const value = rules?.[field];
  return limit(value) ? value : null;
}

export type StreakTone = 'red' | 'amber' | 'neutral';

export function lossStreakTone(losses: number, maxLosses: number | null): StreakTone {
  if (maxLosses !== null && losses >= maxLosses) return 'red';
  return losses >= 2 ? 'amber' : 'neutral';
}

export function winRateLabel(feed: FeedSnapshot | null): string {
  if (!((feed?.round_trips ?? 0) > 0)) return NO_VALUE;
  return `${Math.round((feed?.win_rate ?? 0) * 100)}%`;
}
