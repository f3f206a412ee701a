const EASTERN = 'America/New_York';
const RESET_HOUR = 17;
const MINUTE_MS = 60_000;

const easternParts = new Intl.DateTimeFormat('en-US', {
  timeZone: EASTERN,
  hourCycle: 'h23',
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
});

export interface WallClock {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

/** The US Eastern calendar date and time of day at one instant. */
export function easternWallClock(instant: number): WallClock {
  const parts = Object.fromEntries(
    easternParts.formatToParts(new Date(instant)).map((part) => [part.type, Number(part.value)]),
  ) as Record<string, number>;
  return {
    year: parts['year'],
    month: parts['month'],
    day: parts['day'],
    hour: parts['hour'],
    minute: parts['minute'],
    second: parts['second'],
  };
}

/** The Eastern offset from UTC, in milliseconds, at one instant (negative: behind UTC). */
function easternOffsetMs(instant: number): number {
  const wall = easternWallClock(instant);
  const wallAsUtc = Date.UTC(wall.year, wall.month - 1, wall.day, wall.hour, wall.minute, wall.second);
  return wallAsUtc - Math.floor(instant / 1000) * 1000;
}

/** The instant of 17:00 Eastern on an Eastern calendar date; 17:00 never falls in a clock change. */
function easternResetInstant(year: number, month: number, day: number): number {
  const wallAsUtc = Date.UTC(year, month - 1, day, RESET_HOUR);
  const firstGuess = wallAsUtc - easternOffsetMs(wallAsUtc);
  return wallAsUtc - easternOffsetMs(firstGuess);
}

/**
 * Whole minutes, rounded up and at least 1, from now to the next 17:00 US Eastern time. It
 * is measured in real time, so on the days the clocks change the lock still ends at 17:00
 * and not an hour before or after it.
 */
export function minutesUntilNextReset(now = Date.now()): number {
  const current = Math.floor(now / 1000) * 1000;
  const wall = easternWallClock(current);
  let target = easternResetInstant(wall.year, wall.month, wall.day);
  if (wall.hour >= RESET_HOUR) {
    const nextDay = new Date(Date.UTC(wall.year, wall.month - 1, wall.day + 1));
    target = easternResetInstant(nextDay.getUTCFullYear(), nextDay.getUTCMonth() + 1, nextDay.getUTCDate());
  }
  return Math.max(1, Math.ceil((target - current) / MINUTE_MS));
}
