import { Injectable, inject } from '@angular/core';
import { DaemonService } from '../../core/daemon/daemon.service';
import { AuthService } from '../../core/session/auth.service';
import { LockStateService } from '../../lock/lock-state.service';

export interface DaemonBrokerDeletion {
  /** The service removed the login. */
  localDeleted: boolean;
  /** The cloud's shared device-connection record is gone. */
  cloudDeleted: boolean;
}

/**
 * Removes a login the service follows from the service and from the cloud's shared record at
 * once. Either half may fail; the service owes the cloud its half when it got the request, and
 * drops a session whose record left the cloud at its next sync.
 */
@Injectable({ providedIn: 'root' })
export class BrokerDeletionService {
  private readonly daemon = inject(DaemonService);
  private readonly auth = inject(AuthService);
  private readonly lockState = inject(LockStateService);

  async deleteDaemonBroker(login: string): Promise<DaemonBrokerDeletion> {
    this.lockState.suppressDeviceBroker(login);
    const [localDeleted, cloudDeleted] = await Promise.all([
      this.daemon.disconnect(login).then(
        () => true,
        () => false,
      ),
      this.auth.authDelete(`/device-connections?login=${encodeURIComponent(login)}`),
    ]);
    if (!localDeleted && !cloudDeleted) this.lockState.releaseDeviceBrokerSuppression(login);
    await this.lockState.refresh();
    return { localDeleted, cloudDeleted };
  }
}
