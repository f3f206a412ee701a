import { DestroyRef, Injectable, computed, inject, signal } from '@angular/core';
import { blockTargetFor } from '../core/daemon/block-target';
import { RuleConfig } from '../core/daemon/daemon-protocol';
import { DaemonService } from '../core/daemon/daemon.service';
import { breachReleaseTimes } from '../lock/lock-texts';
import { CLOUD_MANAGED_BROKERS, CloudConnection } from '../core/cloud/cloud-connection';
import { CloudRulesService } from '../core/cloud/cloud-rules.service';
import { LockActionResult, LockActions, accountDisplayName } from '../lock/lock-actions.service';
import { LockStateService } from '../lock/lock-state.service';
import { releaseTimeLabel } from '../journal/data/time-format';
import { HomeAccountRow, homeLockedState, homeReleaseAt } from './home-status';
import {
  buildAccountRows,
  capRestorePending,
  enabledRules,
  protectionGaps,
  ruleLimit,
  todaysPnl,
} from './home-view';

export const CONNECTIONS_REFRESH_MS = 10_000;
export const MANUAL_BLOCK_REASON = 'Manual block from dashboard';

export const HOME_QUOTES: readonly string[] = [
  'Rule number one: never lose money. Rule number two: never forget rule number one. — Warren Buffett',
  'The best traders are the best risk managers, not the best predictors.',
  'A rule you keep beats a setup you chase.',
  'Discipline is choosing what you want most over what you want now.',
  'Protecting your downside is how you stay in the game long enough to win.',
];

const errorText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** The dashboard's state for as long as the page is open: the cloud's accounts and rules, the rows, the block action. */
@Injectable()
export class HomePageState {
  readonly daemon = inject(DaemonService);
  readonly lockState = inject(LockStateService);
  readonly lockActions = inject(LockActions);
  private readonly cloud = inject(CloudRulesService);

  readonly quote = signal(HOME_QUOTES[0]);
  readonly cloudConfig = signal<RuleConfig | null>(null);
  readonly cloudAccounts = signal<CloudConnection[]>([]);
  readonly cloudAccountsUnavailable = signal(false);
  readonly blockError = signal<string | null>(null);
  private cloudAccountsRequest = 0;

  readonly locked = computed(() => {
    const status = this.daemon.status();
    return homeLockedState({
      cloudStateKnown: this.lockState.cloudLockStateKnown(),
      cloudTotalLockout: this.lockState.totalLockout(),
      cloudAnyLocked: this.lockState.anyLocked(),
      daemonHasAccount: (this.daemon.feed()?.accounts.length ?? 0) > 0,
      daemonLocked: status?.lock_active ?? status?.enforcing ?? false,
    });
  });
  readonly connected = computed(() => this.daemon.feed()?.authenticated === true || this.cloudAccounts().length > 0);
  readonly statusLabel = computed(() => (this.locked() ? 'Locked' : this.connected() ? 'Connected' : 'Not connected'));
  readonly pnl = computed(() => todaysPnl(this.daemon.feed(), this.cloudAccounts()));
  readonly maxTrades = computed(() => ruleLimit(this.daemon.rules(), 'max_trades'));
  readonly maxLosses = computed(() => ruleLimit(this.daemon.rules(), 'max_consecutive_losses'));
  readonly releaseLabel = computed(() => {
    const at = homeReleaseAt(
      this.lockState.cloudLockStateKnown(),
      this.lockState.earliestUntil(),
      breachReleaseTimes(this.daemon.status()),
    );
    return at === null ? null : releaseTimeLabel(at);
  });
  readonly capRestorePending = computed(() => capRestorePending(this.daemon.status()));
  readonly protectionGaps = computed(() => protectionGaps(this.daemon.status()));
  readonly accounts = computed(() =>
    buildAccountRows(this.daemon.feed(), this.cloudAccounts(), this.cloudAccountsUnavailable(), this.lockState.deviceLogins()),
  );
  readonly enabledRules = computed(() => enabledRules(this.daemon.rules() ?? this.cloudConfig()));

  constructor() {
    const destroyRef = inject(DestroyRef);
    this.daemon.startFeedPolling();
    this.quote.set(HOME_QUOTES[Math.floor(Math.random() * HOME_QUOTES.length)]);
    this.daemon.getRules(true).catch(() => undefined);
    void this.loadCloudRules();
    void this.loadCloudAccounts();
    const timer = setInterval(() => void this.loadCloudAccounts(), CONNECTIONS_REFRESH_MS);
    destroyRef.onDestroy(() => clearInterval(timer));
  }

  async loadCloudRules(): Promise<void> {
    const rules = await this.cloud.fetchDeviceRules();
    if (rules) this.cloudConfig.set(rules);
  }

  /** Only the newest request's answer is applied; a failure keeps the last accounts and marks them degraded. */
  async loadCloudAccounts(): Promise<void> {
    const request = ++this.cloudAccountsRequest;
    const connections = await this.cloud.fetchConnections();
    if (request !== this.cloudAccountsRequest) return;
    if (connections === null) {
      this.cloudAccountsUnavailable.set(true);
      return;
    }
    this.cloudAccountsUnavailable.set(false);
    this.cloudAccounts.set(
      connections.filter((connection) => CLOUD_MANAGED_BROKERS.includes(connection.broker) && connection.connected),
    );
  }

  accountBlocked(row: HomeAccountRow): boolean {
    const broker = row.broker || 'tradovate';
    if (CLOUD_MANAGED_BROKERS.includes(broker)) return this.lockState.accountLocked(broker, row.name);
    return this.lockState.daemonBrokerLocked(broker);
  }

  blockDisabled(broker: string | null): boolean {
    if (this.lockActions.blocking()) return true;
    if (CLOUD_MANAGED_BROKERS.includes(broker || 'tradovate')) return false;
    return this.daemon.busy() || this.daemon.reachable() === false;
  }

  async blockAccount(row: HomeAccountRow): Promise<void> {
    this.blockError.set(null);
    const broker = row.broker || 'tradovate';
    if (CLOUD_MANAGED_BROKERS.includes(broker)) {
      const account = this.lockState.cloudAccount(broker, row.name);
      const result = account?.independent
        ? await this.lockActions.blockIndependent(account.rowId, accountDisplayName(row))
        : await this.lockActions.blockGroup(MANUAL_BLOCK_REASON);
      this.showResult(result);
      return;
    }
    const target = blockTargetFor(broker);
    const localAction = target ? () => this.daemon.applyBlock([target]) : undefined;
    const result = await this.lockActions.blockGroup(MANUAL_BLOCK_REASON, localAction);
    this.showResult(result);
    if (!result.engaged || !target) return;
    try {
      await this.daemon.getStatus(true);
    } catch (failure) {
      if (result.error === null) this.blockError.set(errorText(failure));
    }
  }

  private showResult(result: LockActionResult): void {
    if (result.error !== null) this.blockError.set(result.error);
  }
}
