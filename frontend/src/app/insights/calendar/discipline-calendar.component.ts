import { ChangeDetectionStrategy, Component, computed, input, signal } from '@angular/core';
import { CalendarCell, CalendarState, WEEKDAYS, calendarGrid, calendarPill } from '../discipline-days';
import { DisciplineDay } from '../insights-records';

const TINT: Record<CalendarState, string> = {
  clean: 'bg-green-50 dark:bg-green-950',
  breach: 'bg-red-50 dark:bg-red-950',
  manual: 'bg-amber-50 dark:bg-amber-950',
};
const PILL: Record<CalendarState, string> = {
  clean: 'bg-green-100 text-green-800 dark:bg-green-900 dark:text-green-100',
  breach: 'bg-red-100 text-red-800 dark:bg-red-900 dark:text-red-100',
  manual: 'bg-amber-100 text-amber-800 dark:bg-amber-900 dark:text-amber-100',
};

const firstOfMonth = (date: Date) => new Date(date.getFullYear(), date.getMonth(), 1);

/** The days of the discipline window laid out as a month grid of six weeks. */
@Component({
  selector: 'app-discipline-calendar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="discipline-calendar">
      <header class="flex items-center justify-between gap-2">
        <h3 class="text-lg font-semibold" data-testid="calendar-month">{{ monthTitle() }}</h3>
        <div class="flex items-center gap-1">
          <button type="button" class="rounded-lg border border-zinc-300 px-2 py-1 text-sm dark:border-zinc-700" aria-label="Previous month"
                  data-testid="calendar-previous" (click)="move(-1)">‹</button>
          <button type="button" class="rounded-lg border border-zinc-300 px-3 py-1 text-sm dark:border-zinc-700" data-testid="calendar-today"
                  (click)="thisMonth()">Today</button>
          <button type="button" class="rounded-lg border border-zinc-300 px-2 py-1 text-sm dark:border-zinc-700" aria-label="Next month"
                  data-testid="calendar-next" (click)="move(1)">›</button>
        </div>
      </header>
      <div class="mt-3 grid grid-cols-7 gap-1 text-center text-xs text-zinc-500 dark:text-zinc-400">
        @for (name of weekdays; track name) {
          <div>{{ name }}</div>
        }
      </div>
      <div class="mt-1 grid grid-cols-7 gap-1" data-testid="calendar-grid">
        @for (cell of cells(); track cell.date) {
          @let pill = pillOf(cell);
          <div class="min-h-16 rounded-lg border border-zinc-100 p-1.5 text-left text-sm dark:border-zinc-900"
               [class]="cell.inMonth && cell.state ? tint[cell.state] : ''" [class.text-zinc-500]="!cell.inMonth" [class.dark:text-zinc-400]="!cell.inMonth"
               data-testid="calendar-cell" [attr.data-date]="cell.date" [attr.data-state]="cell.inMonth ? cell.state : null">
            <span class="inline-flex items-center gap-1" [class.font-semibold]="cell.isToday" [class.text-orange-700]="cell.isToday" [class.dark:text-orange-500]="cell.isToday">
              {{ cell.day }}
              @if (cell.isToday) {
                <span class="h-1.5 w-1.5 rounded-full bg-orange-500" data-testid="calendar-today-dot"></span>
              }
            </span>
            @if (pill && cell.state) {
              <span class="mt-1 block w-fit rounded-full px-1.5 text-[11px] font-medium" [class]="pillClass[cell.state]" data-testid="calendar-pill">{{ pill }}</span>
            }
          </div>
        }
      </div>
      <ul class="mt-3 flex flex-wrap gap-4 text-xs text-zinc-500 dark:text-zinc-400">
        <li><span class="mr-1 inline-block h-2 w-2 rounded-full bg-green-500"></span>clean</li>
        <li><span class="mr-1 inline-block h-2 w-2 rounded-full bg-red-500"></span>rule breach</li>
        <li><span class="mr-1 inline-block h-2 w-2 rounded-full bg-amber-500"></span>you blocked yourself</li>
      </ul>
    </section>
  `,
})
export class DisciplineCalendarComponent {
  readonly days = input<DisciplineDay[]>([]);
  protected readonly weekdays = WEEKDAYS;
  protected readonly tint = TINT;
  protected readonly pillClass = PILL;
  private readonly monthCursor = signal(firstOfMonth(new Date()));

  protected readonly cells = computed(() => calendarGrid(this.monthCursor(), this.days(), new Date()));
  protected readonly monthTitle = computed(() =>
    this.monthCursor().toLocaleDateString('en-US', { month: 'long', year: 'numeric' }),
  );

  move(months: -1 | 1): void {
    const cursor = this.monthCursor();
    this.monthCursor.set(new Date(cursor.getFullYear(), cursor.getMonth() + months, 1));
  }

  thisMonth(): void {
    this.monthCursor.set(firstOfMonth(new Date()));
  }

  protected pillOf(cell: CalendarCell): string | null {
    return calendarPill(cell);
  }
}
