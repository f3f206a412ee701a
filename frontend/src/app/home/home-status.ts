/** What the dashboard says about locks and connections, worked out from the service and the cloud. */
import { FeedSnapshot } from '../core/daemon/daemon-protocol';
import { DeviceConnection } from '../core/cloud/cloud-rules.service';

/** One row of the dashboard's Connections list. */
export interface HomeAccountRow {
  broker: string | null;
  /** Account name or number. */
  name: string;
  demo: boolean;
  balance: number | null;
  pnl: number | null;
  /** Three-letter code; rows from the service carry none. */
  currency?: string | null;
  degraded: boolean;
  logoId?: string;
  label?: string;
  displayName?: string;
}

export type HomeConnectionStatus = 'Locked' | 'Degraded' | 'Connected';

export interface HomeLockInputs {
  cloudStateKnown: boolean;
  cloudTotalLockout: boolean;
  cloudAnyLocked: boolean;
  daemonHasAccount: boolean;
  daemonLocked: boolean;
}

/** The cloud's word stands once known; a partial cloud lock is not "locked". */
export function homeLockedState(inputs: HomeLockInputs): boolean {
  if (inputs.cloudTotalLockout) return true;
  if (inputs.cloudAnyLocked || inputs.cloudStateKnown) return false;
  return inputs.daemonHasAccount && inputs.daemonLocked;
}

/** The cloud's release once its state is known; before that, the service's earliest (Unix seconds). */
export function homeReleaseAt(cloudStateKnown: boolean, cloudUntil: Date | null, serviceTimes: readonly number[]): Date | null {
  if (cloudStateKnown || cloudUntil !== null) return cloudUntil;
  if (serviceTimes.length === 0) return null;
  return new Date(Math.min(...serviceTimes) * 1000);
}

export function customerLockScope(count: number, allLocked: boolean): string {
  if (allLocked) return 'all connected accounts currently shown as locked';
  return `${count} connected ${count === 1 ? 'account' : 'accounts'} currently shown as locked`;
}

export function daemonFeedDegraded(feed: FeedSnapshot | null | undefined): boolean {
  if (!feed) return false;
  return feed.connected !== true || feed.authenticated !== true || (typeof feed.last_error === 'string' && feed.last_error !== '');
}

export function homeConnectionStatus(row: Pick<HomeAccountRow, 'degraded'>, blocked: boolean): HomeConnectionStatus {
  if (blocked) return 'Locked';
  return row.degraded ? 'Degraded' : 'Connected';
}

/** At most one device connection per broker that has no row yet, in the cloud's order. */
export function missingConnectionFallbacks(
  rows: ReadonlyArray<Pick<HomeAccountRow, 'broker'>>,
  connections: readonly DeviceConnection[],
): DeviceConnection[] {
  const covered = new Set(rows.map((row) => row.broker || 'tradovate'));
  const kept: DeviceConnection[] = [];
  for (const connection of connections) {
    if (covered.has(connection.broker)) continue;
    covered.add(connection.broker);
    kept.push(connection);
  }
  return kept;
}

/** A banner about missing protection shows only while nothing is locked. */
export function showProtectionGapBanner(locked: boolean, count: number, anyLockActive = false): boolean {
  return !locked && !anyLockActive && count > 0;
}
