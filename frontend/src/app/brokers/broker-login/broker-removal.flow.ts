import { Injectable, inject } from '@angular/core';
import { AuthService } from '../../core/session/auth.service';
import { ConfirmDialogService } from '../../shared/confirm-dialog.service';
import { findBroker, resolveAccountBroker } from '../../shared/broker-catalogue';
import { failureText } from '../../shared/pause';
import { BrokerDeletionService, DaemonBrokerDeletion } from './broker-deletion.service';
import { BrokerPageState } from './broker-page.state';

export const CLOUD_REMOVAL_FAILED =
  'This connection could not be removed. If your trading lock is active, connections can be removed after it lifts.';

/** What the user is told after a service login's removal, by which half went through. */
export function deletionOutcomeText({ localDeleted, cloudDeleted }: DaemonBrokerDeletion): string | null {
  if (localDeleted && cloudDeleted) return null;
  if (localDeleted) return 'Deleted from this device. Cloud deletion is queued and will finish when the service reconnects.';
  if (cloudDeleted) return 'Deleted from the cloud. This device will remove its local session when the protection service reconnects.';
  return 'This broker could not be deleted. Check your connection and try again.';
}

export function cloudRemovalMessage(name: string, numbers: readonly string[]): string {
  const accounts = numbers.length > 0 ? ` Accounts under the same authorization: ${numbers.join(', ')}.` : '';
  return (
    `This removes the ${name} connection from the cloud and all connected devices.${accounts} Every account sharing this ` +
    'authorization will stop being monitored or protected until you reconnect. Velbrook does not close open positions ' +
    'during removal; check and manage any exposure at the broker first. Your trade history is kept.'
  );
}

/** Removal of a broker connection: a service login through its dialog, or a cloud authorisation. */
@Injectable()
export class BrokerRemovalFlow {
  private readonly page = inject(BrokerPageState);
  private readonly auth = inject(AuthService);
  private readonly confirm = inject(ConfirmDialogService);
  private readonly deletion = inject(BrokerDeletionService);

  askDisconnect(login: string): void {
    this.page.pendingDisconnect.set(login);
  }

  cancelDisconnect(): void {
    this.page.pendingDisconnect.set(null);
  }

  async confirmDisconnect(): Promise<void> {
    const login = this.page.pendingDisconnect();
    if (!login) return;
    this.page.oauthError.set(null);
    this.page.pendingDisconnect.set(null);
    this.page.markRemoving(login, true);
    try {
      this.page.oauthError.set(deletionOutcomeText(await this.deletion.deleteDaemonBroker(login)));
    } catch (failure) {
      this.page.oauthError.set(failureText(failure));
    } finally {
      this.page.markRemoving(login, false);
    }
  }

  async removeCloudRow(key: string, rowKey: string): Promise<void> {
    const rows = this.page.cloudAccountRows();
    const record = rows.find((entry) => entry.id === rowKey);
    if (!record?.credentialId) return;
    const resolve = (entry: typeof record) => resolveAccountBroker(entry.broker, entry.title, entry.accountNumber);
    const siblings = rows.filter((entry) => entry.connected && entry.credentialId === record.credentialId);
    const name = key === 'snaptrade' ? resolve(record).label : (findBroker(key)?.name ?? resolve(record).label);
    this.page.cloudRemoving.set(record.id);
    try {
      await this.removeCloud(key, record.credentialId, name, siblings.map((entry) => resolve(entry).number));
      await this.page.refreshScope(key);
    } finally {
      this.page.cloudRemoving.set(null);
    }
  }

  async removeCloud(key: string, credentialId: string, name: string, numbers: readonly string[]): Promise<void> {
    this.page.oauthError.set(null);
    const confirmed = await this.confirm.ask({
      title: `Remove ${name} everywhere?`,
      message: cloudRemovalMessage(name, numbers),
      confirmText: 'Remove everywhere',
      danger: true,
    });
    if (!confirmed) return;
    const answer = await this.auth.authPost(
      `/auth/${encodeURIComponent(key)}/disconnect/${encodeURIComponent(credentialId)}`,
      {},
    );
    if (answer === null) this.page.oauthError.set(CLOUD_REMOVAL_FAILED);
    await this.page.refreshCloudStatus(key);
    void this.page.refreshScope(key);
  }
}
