import { TimeWindow } from '../../core/daemon/daemon-protocol';
import { easternWallClock } from '../../lock/next-reset';

/** Whether a blocked window of the week covers this moment, read in US Eastern time. */
export function isBlockedByEtWindow(windows: readonly TimeWindow[], now: Date = new Date()): boolean {
  const wall = easternWallClock(now.getTime());
  // getUTCDay counts from Sunday; the windows count from Monday.
  const day = (new Date(Date.UTC(wall.year, wall.month - 1, wall.day)).getUTCDay() + 6) % 7;
  const minute = wall.hour * 60 + wall.minute;
  const bit = 1 << day;
  const previous = 1 << ((day + 6) % 7);
  return windows.some(({ days, start_min: start, end_min: end }) => {
    if (end > start) return (days & bit) !== 0 && minute >= start && minute < end;
    return ((days & bit) !== 0 && minute >= start) || ((days & previous) !== 0 && minute < end);
  });
}

/** When deferred rule changes take effect, named by the day of the US Eastern calendar. */
export function resetLabel(effectiveAt: string | null | undefined, now: number = Date.now()): string {
  const time = effectiveAt ? Date.parse(effectiveAt) : NaN;
  if (Number.isNaN(time)) return '5:00 PM ET';
  const then = easternWallClock(time);
  const today = easternWallClock(now);
  const sameDay = then.year === today.year && then.month === today.month && then.day === today.day;
  return sameDay ? '5:00 PM ET today' : '5:00 PM ET tomorrow';
}
