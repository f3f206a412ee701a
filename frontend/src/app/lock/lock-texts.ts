import { DaemonStatus } from '../core/daemon/daemon-protocol';

export const APPEAL_FAILURE_REPLY =
  "I couldn't process that just now, so the lock stays in place. It will still release on schedule — try again in a moment.";

export function lockedTitle(count: number): string {
  return `${count} account${count === 1 ? '' : 's'} locked`;
}

/** "5:00 PM EST": the time in the page's own time zone, which it names. */
export function shortTime(time: Date): string {
  return time.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit', timeZoneName: 'short' });
}

/** The release of every breach lock the service reports, in Unix seconds. */
export function breachReleaseTimes(status: DaemonStatus | null): number[] {
  return (status?.brokers ?? [])
    .filter((group) => group.breach_locked && typeof group.release_at === 'number' && group.release_at !== 0)
    .map((group) => group.release_at as number);
}

/** The earliest release of a breach lock the service reports, in milliseconds. */
export function breachReleaseAt(status: DaemonStatus | null): number | null {
  const times = breachReleaseTimes(status);
  return times.length === 0 ? null : Math.min(...times) * 1000;
}

/**
 * A duration, not a clock time: "4 h 12 min", under an hour "12 min 5 s", under a minute "5 s";
 * null once the time has come.
 */
export function formatCountdown(remainingMs: number): string | null {
  if (!(remainingMs > 0)) return null;
  const seconds = Math.floor(remainingMs / 1000);
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  if (hours > 0) return `${hours} h ${minutes} min`;
  return minutes > 0 ? `${minutes} min ${seconds % 60} s` : `${seconds % 60} s`;
}

/** The release the lock view counts down to: the service's breach release while it is ahead, else the cloud's earliest. */
export function lockReleaseAt(status: DaemonStatus | null, earliestUntil: Date | null, now: number): Date | null {
  const breach = breachReleaseAt(status);
  if (breach !== null && breach > now) return new Date(breach);
  return earliestUntil !== null && earliestUntil.getTime() > now ? earliestUntil : null;
}

export function lockCountdown(status: DaemonStatus | null, earliestUntil: Date | null, now: number): string | null {
  const release = lockReleaseAt(status, earliestUntil, now);
  return release === null ? null : formatCountdown(release.getTime() - now);
}

/** What is locked and why, and when it releases: "TRADOVATE A7 · Daily loss limit reached · Releases 5:00 PM EST". */
export function lockDetail(labels: readonly string[], rule: string, release: Date | null): string {
  return [...labels, rule, ...(release === null ? [] : [`Releases ${shortTime(release)}`])].join(' · ');
}

export function lockTitle(reason: string | null): string {
  return reason === 'schedule' ? 'Outside your allowed trading hours' : 'Trading is locked';
}

export function lockSubtitle(reason: string | null, countdown: string | null): string {
  if (countdown !== null) return `Unlocks automatically in ${countdown}`;
  return reason === 'schedule'
    ? 'Opens automatically when your allowed trading hours begin'
    : 'Unlocks at the next trading reset (5:00 PM ET)';
}

export function lockExplanation(reason: string | null): string {
  return reason === 'schedule'
    ? 'Your broker is protected because the current time is outside the hours you chose. Velbrook remains available so you can review your setup.'
    : 'A protection rule is active. Your broker stays blocked, but you can continue using Velbrook or talk it through here.';
}

export function grantsLine(grants: unknown): string | null {
  if (grants === null) return 'This lock releases automatically. There is no self-serve unlock.';
  if (typeof grants !== 'number') return null;
  if (grants > 0) return `${grants} early ${grants === 1 ? 'unlock' : 'unlocks'} remaining — ever. Spend them wisely.`;
  if (grants === 0) return 'No early unlocks remaining. This lock will only release on its schedule.';
  return null;
}
