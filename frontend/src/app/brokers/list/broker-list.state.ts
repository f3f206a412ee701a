import { Injectable, computed, inject, signal } from '@angular/core';
import { blockTargetFor } from '../../core/daemon/block-target';
import { DaemonService } from '../../core/daemon/daemon.service';
import { AuthService } from '../../core/session/auth.service';
import { CloudConnection } from '../../core/cloud/cloud-connection';
import { CloudRulesService } from '../../core/cloud/cloud-rules.service';
import { LockActions, accountDisplayName } from '../../lock/lock-actions.service';
import { LockStateService } from '../../lock/lock-state.service';
import {
  AccountRow,
  ConnectionLabel,
  ConnectionSources,
  LockLookup,
  accountsFor,
  blockDisabled,
  connectedBrokers,
  connectionLabel,
  isBlocked,
  isCloudManaged,
  isConnected,
  rowBroker,
  rowConnectionLabel,
  rowLocked,
} from './connection-rows';

const BLOCK_REASON = 'Manual block from Connections';

const errorText = (failure: unknown) => `Error: ${failure instanceof Error ? failure.message : String(failure)}`;

/** The broker list's view of the user's connections, and its Block actions. */
@Injectable()
export class BrokerListState {
  private readonly daemon = inject(DaemonService);
  private readonly auth = inject(AuthService);
  private readonly cloud = inject(CloudRulesService);
  private readonly lockState = inject(LockStateService);
  private readonly lockActions = inject(LockActions);

  readonly error = signal<string | null>(null);
  readonly cloudAccounts = signal<CloudConnection[]>([]);

  readonly sources = computed<ConnectionSources>(() => ({
    feed: this.daemon.feed(),
    deviceLogins: this.lockState.deviceLogins(),
    cloudAccounts: this.cloudAccounts(),
  }));
  readonly connected = computed(() => connectedBrokers(this.sources()));

  /** Reads the lock state's signals, so the labels follow every lock change. */
  private readonly locks: LockLookup = {
    accountLocked: (broker, name) => this.lockState.accountLocked(broker, name),
    daemonBrokerLocked: (group) => this.lockState.daemonBrokerLocked(group),
  };

  /** Everything the page starts on opening; none of it waits for another. */
  open(): void {
    void this.checkService();
    this.daemon.startFeedPolling();
    void this.refreshCloudAccounts();
    void this.auth
      .authPost('/auth/snaptrade/sync', {})
      .catch(() => null)
      .then(() => this.refreshCloudAccounts());
  }

  accountsFor(brokerId: string): AccountRow[] {
    return accountsFor(brokerId, this.sources());
  }

  isConnected(brokerId: string): boolean {
    return isConnected(brokerId, this.sources());
  }

  rowLocked(brokerId: string, row: AccountRow): boolean {
    return rowLocked(brokerId, row, this.sources(), this.locks);
  }

  isBlocked(brokerId: string): boolean {
    return isBlocked(brokerId, this.sources(), this.locks);
  }

  rowLabel(brokerId: string, row: AccountRow): ConnectionLabel {
    return rowConnectionLabel(brokerId, row, this.sources(), this.locks);
  }

  brokerLabel(brokerId: string): ConnectionLabel {
    return connectionLabel(brokerId, this.sources(), this.locks);
  }

  /** A second press while a block is underway would only join it, so the buttons wait for it. */
  blockDisabled(brokerId: string): boolean {
    return this.lockActions.blocking() || blockDisabled(brokerId, this.daemon.busy(), this.daemon.reachable());
  }

  rowBlockDisabled(brokerId: string, row: AccountRow): boolean {
    return this.blockDisabled(rowBroker(brokerId, row));
  }

  async blockRow(brokerId: string, row: AccountRow): Promise<void> {
    const broker = rowBroker(brokerId, row);
    if (!isCloudManaged(broker)) return this.blockBroker(brokerId);
    this.error.set(null);
    const account = this.lockState.cloudAccount(broker, row.name);
    const result = account?.independent
      ? await this.lockActions.blockIndependent(account.rowId, accountDisplayName(row))
      : await this.lockActions.blockGroup(BLOCK_REASON);
    if (result.error) this.error.set(result.error);
    await this.refreshCloudAccounts();
  }

  async blockBroker(brokerId: string): Promise<void> {
    this.error.set(null);
    const target = blockTargetFor(brokerId);
    const result = await this.lockActions.blockGroup(
      BLOCK_REASON,
      target ? () => this.daemon.applyBlock([target]) : undefined,
    );
    if (result.error) this.error.set(result.error);
    if (!result.engaged || !target) return;
    this.daemon.reachable.set(true);
    try {
      await this.daemon.getStatus(true);
    } catch (failure) {
      if (!result.error) this.error.set(errorText(failure));
    }
  }

  private async checkService(): Promise<void> {
    this.error.set(null);
    const alive = await this.daemon.ping();
    this.daemon.reachable.set(alive);
    if (!alive) return;
    try {
      await this.daemon.getStatus();
    } catch (failure) {
      this.daemon.reachable.set(false);
      this.error.set(errorText(failure));
    }
  }

  /** The connected accounts of the cloud-managed brokers; a failed request empties the list. */
  private async refreshCloudAccounts(): Promise<void> {
    const connections = await this.cloud.fetchConnections();
    this.cloudAccounts.set((connections ?? []).filter((entry) => isCloudManaged(entry.broker) && entry.connected));
  }
}
