import { roundHalfUp } from './discipline-score';
import { DisciplineDay } from './insights-records';

export type CalendarState = 'breach' | 'manual' | 'clean';
export type RhythmState = 'breach' | 'blocked' | 'clean';

export interface CalendarCell {
  date: string;
  day: number;
  inMonth: boolean;
  isToday: boolean;
  state: CalendarState | null;
  count: number;
}

export interface RhythmCounts {
  clean: number;
  blocked: number;
  breach: number;
  total: number;
}

export const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;

const two = (n: number) => String(n).padStart(2, '0');

/** A local calendar date as YYYY-MM-DD. */
export function localDateKey(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

export function calendarState(day: DisciplineDay): CalendarState {
  if (day.breaches > 0) return 'breach';
  if (day.manualBlocks > 0) return 'manual';
  return 'clean';
}

export function rhythmState(day: DisciplineDay): RhythmState {
  const state = calendarState(day);
  return state === 'manual' ? 'blocked' : state;
}

/** Six weeks from the Sunday on or before the first of the shown month. */
export function calendarGrid(monthCursor: Date, days: readonly DisciplineDay[], today: Date): CalendarCell[] {
  const byDate = new Map(days.map((day) => [day.date, day]));
  const first = new Date(monthCursor.getFullYear(), monthCursor.getMonth(), 1);
  const todayKey = localDateKey(today);
  const cells: CalendarCell[] = [];
  for (let i = 0; i < 42; i++) {
    const date = new Date(first.getFullYear(), first.getMonth(), 1 - first.getDay() + i);
    const key = localDateKey(date);
    const record = byDate.get(key);
    cells.push({
      date: key,
      day: date.getDate(),
      inMonth: date.getMonth() === first.getMonth(),
      isToday: key === todayKey,
      state: record ? calendarState(record) : null,
      count: record?.breaches ?? 0,
    });
  }
  return cells;
}

/** The pill of a day in the shown month, or none. */
export function calendarPill(cell: CalendarCell): string | null {
  if (!cell.inMonth || cell.state === null) return null;
  if (cell.state === 'breach') return cell.count > 1 ? `${cell.count} breaches` : 'Breach';
  return cell.state === 'manual' ? 'Blocked' : 'Clean';
}

export function rhythmCounts(days: readonly DisciplineDay[]): RhythmCounts {
  const counts: RhythmCounts = { clean: 0, blocked: 0, breach: 0, total: days.length };
  for (const day of days) counts[rhythmState(day)]++;
  return counts;
}

/** Share of clean days in percent, rounded half up; 0 for no days. */
export function cleanShare(counts: RhythmCounts): number {
  return counts.total === 0 ? 0 : roundHalfUp((counts.clean / counts.total) * 100);
}

/** Per weekday (Sun to Sat), how many days of each state fell on it, read as local midnight. */
export function weekdayRows(days: readonly DisciplineDay[]): Array<Omit<RhythmCounts, 'total'>> {
  const rows = WEEKDAYS.map(() => ({ clean: 0, blocked: 0, breach: 0 }));
  for (const day of days) {
    const [year, month, date] = day.date.split('-').map(Number);
    const weekday = new Date(year, month - 1, date).getDay();
    if (Number.isNaN(weekday)) continue;
    rows[weekday][rhythmState(day)]++;
  }
  return rows;
}
