/** Dates and times of the dashboard and the journal, in the page's own time zone (US English). */

/** Recent ICU writes a narrow no-break space before AM/PM; the page's texts use a plain blank. */
function plainSpaces(text: string): string {
  return text.replace(/[\u202f\u00a0]/g, ' ');
}

const monthDay = (time: Date) => time.toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
const monthDayYear = (time: Date) => time.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

/** "Jan 5 · 3:07 PM". */
export function closedTimeLabel(iso: string): string {
  const time = new Date(iso);
  return plainSpaces(`${monthDay(time)} · ${time.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' })}`);
}

/** "Jan 5, 2026 - 15:07". */
export function journalTimeLabel(iso: string): string {
  const time = new Date(iso);
  return `${monthDayYear(time)} - ${time.toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })}`;
}

/** "Jan 5, 2026 · 3:07:09 PM". */
export function executionTimeLabel(iso: string): string {
  const time = new Date(iso);
  const clock = time.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit', second: '2-digit' });
  return plainSpaces(`${monthDayYear(time)} · ${clock}`);
}

/** "Mon, Jan 5, 5:00 PM EST". */
export function releaseTimeLabel(time: Date): string {
  const text = time.toLocaleString('en-US', {
    weekday: 'short',
    month: 'short',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
    timeZoneName: 'short',
  });
  return plainSpaces(text);
}

/** The local date as MMDDYYYY, the stamp of the files the page saves. */
export function fileDateStamp(date: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${pad(date.getMonth() + 1)}${pad(date.getDate())}${String(date.getFullYear()).padStart(4, '0')}`;
}
