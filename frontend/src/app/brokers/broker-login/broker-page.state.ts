import { Injectable, computed, inject, signal } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { ActivatedRoute, Router } from '@angular/router';
import { map } from 'rxjs';
import { DaemonService } from '../../core/daemon/daemon.service';
import { AuthService } from '../../core/session/auth.service';
import { findBroker } from '../../shared/broker-catalogue';
import { CloudConnection } from '../../core/cloud/cloud-connection';
import { CloudRulesService } from '../../core/cloud/cloud-rules.service';
import { LockStateService } from '../../lock/lock-state.service';
import { pause } from '../../shared/pause';
import {
  AccountTableRow,
  DesktopInputs,
  allLocked,
  cloudRecords,
  cloudRow,
  daemonRows,
  desktopConnected,
  desktopDegraded,
} from './broker-accounts';
import { connectionMode } from './broker-modes';

const SCOPE_LOAD_TRIES = 3;
const SCOPE_RETRY_PAUSE_MS = 250;

/** The state one broker page's flows share; one instance per page. */
@Injectable()
export class BrokerPageState {
  private readonly router = inject(Router);
  private readonly auth = inject(AuthService);
  private readonly cloud = inject(CloudRulesService);
  private readonly daemon = inject(DaemonService);
  private readonly lockState = inject(LockStateService);

  readonly id = toSignal(inject(ActivatedRoute).paramMap.pipe(map((params) => params.get('id') ?? '')), { initialValue: '' });
  readonly broker = computed(() => findBroker(this.id()));
  readonly mode = computed(() => connectionMode(this.id(), this.broker()));

  /** The page's one status line; every action clears it first. */
  readonly oauthError = signal<string | null>(null);
  readonly oauthBusy = signal(false);
  readonly oauthDone = signal(false);
  /** Desktop sign-ins always ask for the demo environment; the service follows both anyway. */
  readonly cDemo = true;
  readonly cloudConns = signal<Array<{ connected?: boolean }>>([]);
  readonly connectedConns = computed(() => this.cloudConns().filter((entry) => entry.connected === true));
  readonly cloudConnected = computed(() => this.connectedConns().length > 0);
  readonly tokenBusy = signal(false);
  readonly snapTradePollGen = signal(0);
  readonly cloudAccountRows = signal<CloudConnection[]>([]);
  readonly cloudRemoving = signal<string | null>(null);
  readonly pendingDisconnect = signal<string | null>(null);
  readonly removing = signal<ReadonlySet<string>>(new Set());

  // Desktop connection of the page's broker

  readonly isBlocked = computed(() => this.lockState.daemonBrokerLocked(this.id()));
  private readonly desktopInputs = computed<DesktopInputs>(() => ({
    feed: this.daemon.feed(),
    deviceLogins: this.lockState.deviceLogins(),
    locked: this.isBlocked(),
    removing: this.removing(),
  }));
  readonly connected = computed(() => desktopConnected(this.id(), this.desktopInputs()));
  readonly daemonDegraded = computed(() => desktopDegraded(this.id(), this.desktopInputs()));
  readonly daemonRows = computed(() => daemonRows(this.id(), this.desktopInputs()));

  // Cloud connections

  cloudRows(key: string, brokerId?: string): AccountTableRow[] {
    this.lockState.tick();
    const inputs = { now: Date.now(), groupLocked: this.lockState.groupLocked(), removingId: this.cloudRemoving() };
    return cloudRecords(this.cloudAccountRows(), key, brokerId).map((record) => cloudRow(record, key, inputs));
  }

  cloudAllLocked(key: string, brokerId?: string): boolean {
    return allLocked(this.cloudRows(key, brokerId));
  }

  /** Three tries; after three failures the rows stay as they were. */
  async refreshScope(key: string): Promise<void> {
    for (let attempt = 1; attempt <= SCOPE_LOAD_TRIES; attempt++) {
      const connections = await this.cloud.fetchConnections();
      if (connections) {
        this.cloudAccountRows.set(connections.filter((record) => record.broker === key));
        return;
      }
      if (attempt < SCOPE_LOAD_TRIES) await pause(SCOPE_RETRY_PAUSE_MS);
    }
  }

  async refreshCloudStatus(brokerId: string): Promise<void> {
    const answer = await this.auth.authGet<unknown>(`/auth/${encodeURIComponent(brokerId)}/status`);
    this.cloudConns.set(Array.isArray(answer) ? (answer as Array<{ connected?: boolean }>) : []);
  }

  markRemoving(login: string, on: boolean): void {
    this.removing.update((logins) => {
      const next = new Set(logins);
      if (on) next.add(login);
      else next.delete(login);
      return next;
    });
  }

  /** Every successful connection goes on to the setup wizard, which starts the history import. */
  async continueProtectionJourney(): Promise<void> {
    await this.router.navigate(['/app/setup'], { queryParams: { brokerConnected: '1' } });
  }
}
