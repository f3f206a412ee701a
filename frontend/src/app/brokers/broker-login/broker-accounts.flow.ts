import { Injectable, inject } from '@angular/core';
import { blockTargetFor } from '../../core/daemon/block-target';
import { DaemonService } from '../../core/daemon/daemon.service';
import { AuthService } from '../../core/session/auth.service';
import { LockActions } from '../../lock/lock-actions.service';
import { failureText } from '../../shared/pause';
import { BrokerPageState } from './broker-page.state';

const BLOCK_REASON = 'Manual block from broker page';
export const SCOPE_LOCKED_TEXT =
  "Can't move an account out of the lock group while a lock is active — do it when you're not locked.";

/** Block and lock-group scope of the broker page's accounts. */
@Injectable()
export class BrokerAccountsFlow {
  private readonly page = inject(BrokerPageState);
  private readonly daemon = inject(DaemonService);
  private readonly auth = inject(AuthService);
  private readonly lockActions = inject(LockActions);

  /** Locks the desktop broker's group, whichever row's button was pressed. */
  async blockBroker(): Promise<void> {
    this.page.oauthError.set(null);
    const target = blockTargetFor(this.page.id());
    const result = await this.lockActions.blockGroup(
      BLOCK_REASON,
      target ? () => this.daemon.applyBlock([target]) : undefined,
    );
    if (result.error) this.page.oauthError.set(result.error);
    if (!result.engaged) return;
    try {
      await this.daemon.getStatus(true);
    } catch (failure) {
      if (!this.page.oauthError()) this.page.oauthError.set(failureText(failure));
    }
  }

  async blockCloudRow(rowKey: string): Promise<void> {
    this.page.oauthError.set(null);
    const record = this.page.cloudAccountRows().find((entry) => entry.id === rowKey);
    if (!record) return;
    const result = record.independent
      ? await this.lockActions.blockIndependent(record.id, record.accountNumber)
      : await this.lockActions.blockGroup(BLOCK_REASON);
    if (result.error) this.page.oauthError.set(result.error);
    await this.page.refreshScope(record.broker);
  }

  async toggleScopeRow(rowKey: string): Promise<void> {
    const record = this.page.cloudAccountRows().find((entry) => entry.id === rowKey);
    if (record) await this.setScope(record.id, !record.independent);
  }

  async setScope(connectionId: string, independent: boolean): Promise<void> {
    this.page.oauthError.set(null);
    const record = this.page.cloudAccountRows().find((entry) => entry.id === connectionId);
    const key = record?.broker ?? this.page.id();
    const answer = await this.auth.authPost(`/connections/${encodeURIComponent(connectionId)}/scope`, { independent });
    // Moving back into the group is a tightening; its failure needs no words.
    if (answer === null && independent) this.page.oauthError.set(SCOPE_LOCKED_TEXT);
    await this.page.refreshScope(key);
  }
}
