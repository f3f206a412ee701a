import { DestroyRef, Injectable, computed, inject, signal } from '@angular/core';
import { brokerPrefix } from '../core/daemon/account-names';
import { DaemonService } from '../core/daemon/daemon.service';
import { AuthService } from '../core/session/auth.service';
import { CLOUD_MANAGED_BROKERS, CloudConnection } from '../core/cloud/cloud-connection';
import { CloudRulesService, DeviceConnection } from '../core/cloud/cloud-rules.service';
import * as derive from './lock-derivations';
import { CloudAccountLock, LockInputs } from './lock-derivations';
import { AdminReleaseNotice, CloudGroupLockState, CloudLockDocument, applyLockDocument } from './lock-document';

export const LOCK_POLL_MS = 8000;

/** One entry per login prefix; a demo login wins over a live one. */
export function collapseDeviceLogins(logins: readonly DeviceConnection[]): DeviceConnection[] {
  const byPrefix = new Map<string, DeviceConnection>();
  for (const login of logins) {
    const prefix = brokerPrefix(login.login);
    const kept = byPrefix.get(prefix);
    if (!kept || (!kept.demo && login.demo)) byPrefix.set(prefix, login);
  }
  return [...byPrefix.values()];
}

function cloudAccountLock(connection: CloudConnection): CloudAccountLock {
  return {
    rowId: connection.id,
    credentialId: connection.credentialId,
    broker: connection.broker,
    title: connection.title,
    name: connection.accountNumber,
    independent: connection.independent,
    lockedUntil: connection.lockedUntil,
  };
}

/**
 * The front end's one view of whether the user is locked out. The cloud's lock document is
 * the authority; the service's own flags count only until the first document has arrived.
 */
@Injectable({ providedIn: 'root' })
export class LockStateService {
  private readonly auth = inject(AuthService);
  private readonly cloud = inject(CloudRulesService);
  private readonly daemon = inject(DaemonService);

  readonly groupUntil = signal<number | null>(null);
  readonly cloudLockStateKnown = signal(false);
  readonly groupReason = signal<string | null>(null);
  /** The release of the lock whose reason `groupReason` is. */
  readonly groupReasonUntil = signal<number | null>(null);
  readonly adminReleaseNotice = signal<AdminReleaseNotice | null>(null);
  readonly cloudAccts = signal<CloudAccountLock[]>([]);
  readonly cloudGroupLocks = signal<CloudGroupLockState[]>([]);
  readonly deviceLogins = signal<DeviceConnection[]>([]);
  /** Raised at every timed poll so that clock-dependent values are worked out again. */
  readonly tick = signal(0);

  private readonly suppressedDeviceBrokers = new Set<string>();
  private refreshSequence = 0;
  private appliedLockSequence = 0;

  private readonly inputs = computed<LockInputs>(() => {
    this.tick();
    return {
      now: Date.now(),
      groupUntil: this.groupUntil(),
      cloudLockStateKnown: this.cloudLockStateKnown(),
      cloudGroupLocks: this.cloudGroupLocks(),
      cloudAccts: this.cloudAccts(),
      deviceLogins: this.deviceLogins(),
      feedAccounts: this.daemon.feed()?.accounts ?? [],
      status: this.daemon.status(),
    };
  });

  readonly lockedAccounts = computed(() => derive.lockedAccounts(this.inputs()));
  readonly groupLocked = computed(() => derive.groupLocked(this.inputs()));
  readonly anyLocked = computed(() => derive.anyLocked(this.inputs()));
  readonly effectiveAnyLocked = computed(() => derive.effectiveAnyLocked(this.inputs()));
  readonly lockedCount = computed(() => derive.lockedCount(this.inputs()));
  readonly totalLockout = computed(() => derive.totalLockout(this.inputs()));
  readonly partialLockout = computed(() => derive.partialLockout(this.inputs()));
  readonly earliestUntil = computed(() => derive.earliestUntil(this.inputs()));
  readonly lockedLabels = computed(() => derive.lockedLabels(this.inputs()));

  constructor() {
    void this.refresh();
    const timer = setInterval(() => {
      void this.refresh();
      this.tick.update((value) => value + 1);
    }, LOCK_POLL_MS);
    inject(DestroyRef).onDestroy(() => clearInterval(timer));
  }

  async refresh(): Promise<void> {
    const sequence = ++this.refreshSequence;
    const lockRequest = this.auth.protectionGet<{ data?: CloudLockDocument }>('/lock').catch(() => null);
    const connectionsRequest = this.cloud.fetchConnections().catch(() => null);
    const deviceRequest = this.cloud.fetchDeviceConnections().catch(() => null);

    const lockAnswer = await lockRequest;
    if (lockAnswer !== null && sequence >= this.appliedLockSequence) {
      this.appliedLockSequence = sequence;
      this.applyLock(lockAnswer.data ?? {});
    }

    const [connections, deviceConnections] = await Promise.all([connectionsRequest, deviceRequest]);
    if (sequence !== this.refreshSequence) return;
    if (Array.isArray(deviceConnections)) this.applyDeviceConnections(deviceConnections);
    if (Array.isArray(connections)) {
      this.cloudAccts.set(
        connections
          .filter((connection) => CLOUD_MANAGED_BROKERS.includes(connection.broker) && connection.connected)
          .map(cloudAccountLock),
      );
    }
  }

  suppressDeviceBroker(login: string): void {
    const prefix = brokerPrefix(login);
    this.suppressedDeviceBrokers.add(prefix);
    this.deviceLogins.update((logins) => logins.filter((entry) => brokerPrefix(entry.login) !== prefix));
  }

  releaseDeviceBrokerSuppression(login: string): void {
    this.suppressedDeviceBrokers.delete(brokerPrefix(login));
  }

  brokerGroupLocked(broker: string): boolean {
    return derive.brokerGroupLocked(this.inputs(), broker);
  }

  accountLocked(broker: string, accountNumber: string): boolean {
    const account = this.findAccount(broker, accountNumber);
    return account ? derive.accountLockedByRule(this.inputs(), account) : this.groupLocked();
  }

  cloudAccount(broker: string, accountNumber: string): { rowId: string; independent: boolean } | null {
    const account = this.findAccount(broker, accountNumber);
    return account ? { rowId: account.rowId, independent: account.independent } : null;
  }

  daemonBrokerLocked(group: string): boolean {
    return derive.daemonBrokerLocked(this.inputs(), group);
  }

  private findAccount(broker: string, accountNumber: string): CloudAccountLock | undefined {
    return this.cloudAccts().find((account) => account.broker === broker && account.name === accountNumber);
  }

  private applyLock(document: CloudLockDocument): void {
    const applied = applyLockDocument(document, Date.now());
    this.cloudLockStateKnown.set(true);
    this.groupUntil.set(applied.groupUntil);
    this.cloudGroupLocks.set(applied.cloudGroupLocks);
    this.groupReason.set(applied.groupReason);
    this.groupReasonUntil.set(applied.reasonUntil);
    this.adminReleaseNotice.set(applied.adminReleaseNotice);
  }

  private applyDeviceConnections(connections: DeviceConnection[]): void {
    const present = new Set(connections.map((connection) => brokerPrefix(connection.login)));
    for (const prefix of [...this.suppressedDeviceBrokers]) {
      if (!present.has(prefix)) this.suppressedDeviceBrokers.delete(prefix);
    }
    const visible = connections.filter((connection) => !this.suppressedDeviceBrokers.has(brokerPrefix(connection.login)));
    this.deviceLogins.set(collapseDeviceLogins(visible));
  }
}
