/** Dates and times of the dashboard and the journal, in the page's own time zone (US English). */

/** Recent ICU writes a narrow no-break space before AM/PM; the page's texts use a plain blank. */
function plainSpaces(text: string): string {
  return text.replace(/[\u202f\u00a0]/g, ' ');
}

// One formatter of each kind for the page's life: building one costs far more than using it,
// and a table formats every row's times.
const MONTH_DAY = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric' });
const MONTH_DAY_YEAR = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
const CLOCK_12 = new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit' });
const CLOCK_24 = new Intl.DateTimeFormat('en-US', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
const CLOCK_12_SECONDS = new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit', second: '2-digit' });
const RELEASE_TIME = new Intl.DateTimeFormat('en-US', {
  weekday: 'short',
  month: 'short',
  day: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
  timeZoneName: 'short',
});

/** As Date's own toLocale methods write it: "Invalid Date" for a time that is not one. */
function written(format: Intl.DateTimeFormat, time: Date): string {
  return Number.isNaN(time.getTime()) ? 'Invalid Date' : format.format(time);
}

/** "Jan 5 · 3:07 PM". */
export function closedTimeLabel(iso: string): string {
  const time = new Date(iso);
  return plainSpaces(`${written(MONTH_DAY, time)} · ${written(CLOCK_12, time)}`);
}

/** "Jan 5, 2026 - 15:07". */
export function journalTimeLabel(iso: string): string {
  const time = new Date(iso);
  return `${written(MONTH_DAY_YEAR, time)} - ${written(CLOCK_24, time)}`;
}

/** "Jan 5, 2026 · 3:07:09 PM". */
export function executionTimeLabel(iso: string): string {
  const time = new Date(iso);
  return plainSpaces(`${written(MONTH_DAY_YEAR, time)} · ${written(CLOCK_12_SECONDS, time)}`);
}

/** "Mon, Jan 5, 5:00 PM EST". */
export function releaseTimeLabel(time: Date): string {
  return plainSpaces(written(RELEASE_TIME, time));
}

/** The local date as MMDDYYYY, the stamp of the files the page saves. */
export function fileDateStamp(date: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${pad(date.getMonth() + 1)}${pad(date.getDate())}${String(date.getFullYear()).padStart(4, '0')}`;
}
