import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { TradePeriod } from './data/trade-records';

export const PERIOD_CHOICES: ReadonlyArray<{ value: TradePeriod; label: string }> = [
  { value: 'all', label: 'All trades' },
  { value: '1d', label: '1 day' },
  { value: '1w', label: '1 week' },
  { value: '1m', label: '1 month' },
  { value: '6m', label: 'Last 6 months' },
  { value: '1y', label: '1 year' },
];
const SIDE_CHOICES = [
  { value: '', label: 'All sides' },
  { value: 'long', label: 'Long' },
  { value: 'short', label: 'Short' },
];
const VIOLATION_CHOICES = [
  // Not "All trades": the period filter beside it already reads so.
  { value: '', label: 'With or without violation' },
  { value: 'with', label: 'With violation' },
  { value: 'without', label: 'Without violation' },
];

export function exportLabel(busy: boolean, selected: number): string {
  if (busy) return 'Exporting...';
  return selected > 0 ? `Export ${selected}` : 'Export';
}

const FIELD = 'rounded-lg border border-zinc-300 px-3 py-1.5 text-sm dark:border-zinc-700 dark:bg-zinc-900';

/** The journal's filters: shows the values it is given and reports every edit. */
@Component({
  selector: 'app-journal-toolbar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="flex flex-wrap items-center gap-2" data-testid="journal-toolbar">
      <select [class]="field" aria-label="Trade period" data-testid="filter-period" (change)="periodChange.emit($any($event.target).value)">
        @for (choice of periods; track choice.value) {
          <option [value]="choice.value" [selected]="choice.value === period()">{{ choice.label }}</option>
        }
      </select>
      <input type="search" [class]="field" placeholder="Broker" data-testid="filter-broker" [value]="broker()"
             (input)="brokerChange.emit($any($event.target).value)" />
      <input type="search" [class]="field" placeholder="Account" data-testid="filter-account" [value]="account()"
             (input)="accountChange.emit($any($event.target).value)" />
      <input type="search" [class]="field" placeholder="Search symbol..." data-testid="filter-search" [value]="query()"
             (input)="queryChange.emit($any($event.target).value)" />
      <select [class]="field" aria-label="Trade side" data-testid="filter-side" (change)="sideChange.emit($any($event.target).value)">
        @for (choice of sides; track choice.value) {
          <option [value]="choice.value" [selected]="choice.value === side()">{{ choice.label }}</option>
        }
      </select>
      <select [class]="field" aria-label="Rule violation" data-testid="filter-violation" (change)="violationChange.emit($any($event.target).value)">
        @for (choice of violations; track choice.value) {
          <option [value]="choice.value" [selected]="choice.value === violation()">{{ choice.label }}</option>
        }
      </select>
      <button type="button" data-testid="journal-export" [disabled]="busyExport() || !hasTrades()" (click)="exportTrades.emit()"
              class="ml-auto rounded-lg bg-orange-700 px-4 py-1.5 text-sm font-medium text-white disabled:opacity-50">{{ label() }}</button>
    </div>
  `,
})
export class JournalToolbarComponent {
  readonly query = input('');
  readonly period = input<TradePeriod>('all');
  readonly broker = input('');
  readonly account = input('');
  readonly side = input('');
  readonly violation = input('');
  readonly busyExport = input(false);
  readonly hasTrades = input(false);
  readonly selectionCount = input(0);

  readonly queryChange = output<string>();
  readonly periodChange = output<TradePeriod>();
  readonly brokerChange = output<string>();
  readonly accountChange = output<string>();
  readonly sideChange = output<string>();
  readonly violationChange = output<string>();
  readonly exportTrades = output<void>();

  protected readonly field = FIELD;
  protected readonly periods = PERIOD_CHOICES;
  protected readonly sides = SIDE_CHOICES;
  protected readonly violations = VIOLATION_CHOICES;
  protected readonly label = computed(() => exportLabel(this.busyExport(), this.selectionCount()));
}
