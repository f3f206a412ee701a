import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { InsightChartComponent } from '../charts/insight-chart.component';
import { cleanShareChart, weekdayStackChart } from '../charts/chart-style';
import { WEEKDAYS, cleanShare, rhythmCounts, weekdayRows } from '../discipline-days';
import { DisciplineDay } from '../insights-records';

/** How many days went clean, self-stopped or rule-stopped, as a share and by weekday. */
@Component({
  selector: 'app-rhythm-cards',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [InsightChartComponent],
  host: { class: 'contents' },
  template: `
    <div class="p-1" data-testid="rhythm-share">
      <h3 class="font-semibold">Days with no stops · last {{ windowDays() }} days</h3>
      @if (counts().total > 0) {
        <app-insight-chart class="mt-2" [spec]="shareChart()" label="Days with no stops" />
        <p class="mt-2 flex flex-wrap justify-center gap-3 text-sm" data-testid="rhythm-counts">
          <span><b class="text-green-700 dark:text-green-500">{{ counts().clean }}</b> no stop</span>
          <span><b class="text-amber-600">{{ counts().blocked }}</b> I stopped</span>
          <span><b class="text-red-600 dark:text-red-500">{{ counts().breach }}</b> rule stopped me</span>
        </p>
      } @else {
        <p class="mt-2 text-sm text-zinc-500 dark:text-zinc-400">Trade a few times to see this.</p>
      }
    </div>
    <div class="p-1" data-testid="rhythm-weekdays">
      <h3 class="font-semibold">What happened each day? · last {{ windowDays() }} days</h3>
      @if (counts().total > 0) {
        <app-insight-chart class="mt-2" [spec]="weekdayChart()" label="What happened each day" />
      } @else {
        <p class="mt-2 text-sm text-zinc-500 dark:text-zinc-400">Trade a few times to see this.</p>
      }
    </div>
  `,
})
export class RhythmCardsComponent {
  readonly days = input<DisciplineDay[]>([]);
  readonly windowDays = input(14);
  protected readonly counts = computed(() => rhythmCounts(this.days()));
  protected readonly shareChart = computed(() => cleanShareChart(cleanShare(this.counts())));
  protected readonly weekdayChart = computed(() => weekdayStackChart(WEEKDAYS, weekdayRows(this.days())));
}
