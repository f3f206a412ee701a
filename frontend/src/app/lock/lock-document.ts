/** The cloud's lock document as the front end reads it. */
export interface CloudLockDocument {
  locked?: boolean;
  until?: string;
  reason?: string;
  updatedAt?: string;
  adminUnlock?: { version?: number; group?: string };
  groupLocks?: Array<{ group?: string; locked?: boolean; reason?: string; until?: string; version?: number }>;
}

export interface CloudGroupLockState {
  group: string;
  locked: boolean;
  reason: string | null;
  until: number | null;
  version: number;
}

export interface AdminReleaseNotice {
  scope: string;
  expiresAt: number;
}

export interface AppliedLockDocument {
  groupUntil: number | null;
  groupReason: string | null;
  /** The release of the lock whose reason `groupReason` is, null when it has none. */
  reasonUntil: number | null;
  /** When the document last changed (`updatedAt`), null when it says not. */
  changedAt: number | null;
  cloudGroupLocks: CloudGroupLockState[];
  adminReleaseNotice: AdminReleaseNotice | null;
}

/** How long the notice of an administrator's release stays up after the document changed. */
export const ADMIN_NOTICE_MS = 300_000;

/** Families of a broker group ("tradovate-demo") share the family's lock. */
export function canonicalBrokerGroup(name: string): string {
  const group = name.trim().toLowerCase();
  for (const family of ['tradovate', 'ninjatrader']) {
    if (group === family || group.startsWith(`${family}-`)) return family;
  }
  return group;
}

export function groupLockActive(lock: Pick<CloudGroupLockState, 'locked' | 'until'>, now = Date.now()): boolean {
  return lock.locked && (lock.until === null || lock.until > now);
}

export function customerGroupName(group: string): string {
  return group.replace(/[_-]+/g, ' ').replace(/(^|\s)(\S)/g, (_, space: string, letter: string) => space + letter.toUpperCase());
}

const timeOf = (text: string | null | undefined): number | null => (text == null ? null : Date.parse(text));

/** Keeps one lock per canonical group: the highest version, the later entry on a tie. */
function latestGroupLocks(entries: CloudLockDocument['groupLocks'] = []): CloudGroupLockState[] {
  const byGroup = new Map<string, CloudGroupLockState>();
  for (const entry of entries) {
    if (!entry.group) continue;
    const lock: CloudGroupLockState = {
      group: canonicalBrokerGroup(entry.group),
      locked: entry.locked === true,
      reason: entry.reason ?? null,
      until: timeOf(entry.until),
      version: entry.version ?? 0,
    };
    const kept = byGroup.get(lock.group);
    if (!kept || lock.version >= kept.version) byGroup.set(lock.group, lock);
  }
  return [...byGroup.values()];
}

export function applyLockDocument(document: CloudLockDocument, now: number): AppliedLockDocument {
  const cloudGroupLocks = latestGroupLocks(document.groupLocks);
  const firstActive = cloudGroupLocks.find((lock) => groupLockActive(lock, now));
  const groupReason = document.locked === true ? (document.reason ?? null) : (firstActive?.reason ?? null);
  const changedAt = timeOf(document.updatedAt) ?? NaN;
  const expiresAt = changedAt + ADMIN_NOTICE_MS;
  const released = document.locked === false && !firstActive && document.adminUnlock != null;
  const adminReleaseNotice =
    released && Number.isFinite(changedAt) && expiresAt > now
      ? {
          scope: document.adminUnlock?.group ? `${customerGroupName(document.adminUnlock.group)} group` : 'all protected brokers',
          expiresAt,
        }
      : null;
  return {
    groupUntil: document.locked === true ? timeOf(document.until) : null,
    groupReason,
    reasonUntil: document.locked === true ? timeOf(document.until) : (firstActive?.until ?? null),
    changedAt: Number.isFinite(changedAt) ? changedAt : null,
    cloudGroupLocks,
    adminReleaseNotice,
  };
}
