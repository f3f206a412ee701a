import { describe, expect, it } from 'vitest';
import { calendarGrid, calendarPill, cleanShare, rhythmCounts, weekdayRows } from './discipline-days';

const day = (date: string, breaches = 0, manualBlocks = 0) => ({ date, breaches, manualBlocks });

describe('calendarGrid', () => {
  it.each([
    ['a month whose 1st is a Sunday starts on it', new Date(2026, 1, 1), '2026-02-01', '2026-03-14'],
    ['a month starting on a Tuesday goes back two days', new Date(2026, 11, 1), '2026-11-29', '2027-01-09'],
    ['any day of the month gives the same grid', new Date(2026, 11, 17), '2026-11-29', '2027-01-09'],
  ])('%s', (_name, cursor, first, last) => {
    const cells = calendarGrid(cursor, [], new Date(2026, 0, 1));
    expect(cells).toHaveLength(42);
    expect([cells[0].date, cells[41].date]).toEqual([first, last]);
  });

  it('marks the month, today and each recorded day with its state and breach count', () => {
    const days = [day('2026-02-03', 3, 1), day('2026-02-04', 1), day('2026-02-05', 0, 2), day('2026-02-06'), day('2026-03-02', 2)];
    const cells = calendarGrid(new Date(2026, 1, 1), days, new Date(2026, 1, 4, 23, 30));
    const at = (date: string) => cells.find((cell) => cell.date === date)!;
    expect([at('2026-02-03'), at('2026-02-04'), at('2026-02-05'), at('2026-02-06'), at('2026-02-07')].map((c) => [c.state, c.count, calendarPill(c)])).toEqual([
      ['breach', 3, '3 breaches'],
      ['breach', 1, 'Breach'],
      ['manual', 0, 'Blocked'],
      ['clean', 0, 'Clean'],
      [null, 0, null],
    ]);
    expect(cells.filter((cell) => cell.isToday).map((cell) => cell.date)).toEqual(['2026-02-04']);
    // A day of the next month shows in the grid, but carries no pill until its month is shown.
    expect([at('2026-03-02').inMonth, calendarPill(at('2026-03-02'))]).toEqual([false, null]);
    const march = calendarGrid(new Date(2026, 2, 1), days, new Date(2026, 1, 4));
    expect(calendarPill(march.find((cell) => cell.date === '2026-03-02')!)).toBe('2 breaches');
  });
});

describe('rhythm figures', () => {
  it('counts each day once, a self-stop without breaches as blocked', () => {
    const days = [day('2026-12-01'), day('2026-12-02', 0, 2), day('2026-12-03', 1, 1), day('2026-12-04')];
    expect(rhythmCounts(days)).toEqual({ clean: 2, blocked: 1, breach: 1, total: 4 });
  });

  it.each([
    [10, 7, 70],
    [3, 2, 67],
    [8, 1, 13],
    [0, 0, 0],
  ])('%s days with %s clean give %s%%', (total, clean, percent) => {
    expect(cleanShare({ clean, blocked: 0, breach: total - clean, total })).toBe(percent);
  });

  it('puts each day on its local weekday, Sunday first', () => {
    // 2026-12-13 is a Sunday, 2026-12-19 a Saturday.
    const rows = weekdayRows([day('2026-12-13'), day('2026-12-20', 2), day('2026-12-19', 0, 1), day('2026-12-14')]);
    expect(rows[0]).toEqual({ clean: 1, blocked: 0, breach: 1 });
    expect(rows[1]).toEqual({ clean: 1, blocked: 0, breach: 0 });
    expect(rows[6]).toEqual({ clean: 0, blocked: 1, breach: 0 });
    expect(rows.slice(2, 6).every((row) => row.clean + row.blocked + row.breach === 0)).toBe(true);
  });
});
