import { describe, expect, it } from 'vitest';
import { minutesUntilNextReset } from './next-reset';

// Eastern instants written with their UTC offset, so each case states the wall clock it means.
describe('minutesUntilNextReset', () => {
  it.each([
    ['16:59:30 on a plain day', '2026-01-14T16:59:30-05:00', 1],
    ['17:00:00 on a plain day', '2026-01-14T17:00:00-05:00', 1440],
    ['09:30:00 on a plain day', '2026-01-14T09:30:00-05:00', 450],
    ['17:00:01 on a plain day', '2026-01-14T17:00:01-05:00', 1440],
    ['16:59:59.900, counted to the second', '2026-01-14T16:59:59.900-05:00', 1],
    ['midnight before clocks spring forward (2:00 skipped)', '2026-03-08T00:00:00-05:00', 960],
    ['17:30 the evening before clocks spring forward', '2026-03-07T17:30:00-05:00', 1350],
    ['09:30 on the spring-forward day', '2026-03-08T09:30:00-04:00', 450],
    ['midnight before clocks fall back (1:00 repeated)', '2026-11-01T00:00:00-04:00', 1080],
    ['17:30 the evening before clocks fall back', '2026-10-31T17:30:00-04:00', 1470],
    ['01:30 after the clocks fell back', '2026-11-01T01:30:00-05:00', 930],
    ['23:59 on New Year\'s Eve', '2026-12-31T23:59:00-05:00', 1021],
  ])('%s', (_name, instant, minutes) => {
    expect(minutesUntilNextReset(Date.parse(instant))).toBe(minutes);
  });
});
