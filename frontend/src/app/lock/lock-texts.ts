import { DaemonStatus } from '../core/daemon/daemon-protocol';

export const APPEAL_FAILURE_REPLY =
  "I couldn't process that just now, so the lock stays in place. It will still release on schedule — try again in a moment.";

export function lockedTitle(count: number): string {
  return `${count} account${count === 1 ? '' : 's'} locked`;
}

/** "5:00 PM" in the page's own time zone. */
export function shortTime(time: Date): string {
  return time.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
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

/** H:MM:SS, or M:SS under an hour; null once the time has come. */
export function formatCountdown(remainingMs: number): string | null {
  if (!(remainingMs > 0)) return null;
  const seconds = Math.floor(remainingMs / 1000);
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const pad = (value: number) => String(value).padStart(2, '0');
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(seconds % 60)}` : `${minutes}:${pad(seconds % 60)}`;
}

/** The service's breach release first; the cloud's earliest release when that gives nothing. */
export function lockCountdown(status: DaemonStatus | null, earliestUntil: Date | null, now: number): string | null {
  const breach = breachReleaseAt(status);
  const fromService = breach === null ? null : formatCountdown(breach - now);
  if (fromService !== null) return fromService;
  return earliestUntil === null ? null : formatCountdown(earliestUntil.getTime() - now);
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
