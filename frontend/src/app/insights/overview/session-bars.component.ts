import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { InsightChartComponent } from '../charts/insight-chart.component';
import { sessionScoreChart } from '../charts/chart-style';
import { SessionPoint } from '../insights-derivations';

/** One bar per session, coloured by the score bands. */
@Component({
  selector: 'app-session-bars',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  imports: [InsightChartComponent],
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="session-bars">
      <h3 class="font-semibold">My score over time</h3>
      @if (chart(); as spec) {
        <app-insight-chart class="mt-3" [spec]="spec" label="My score over time" />
        <ul class="mt-2 flex flex-wrap gap-3 text-xs text-zinc-500 dark:text-zinc-400">
          <li><span class="mr-1 inline-block h-2 w-2 rounded-full bg-green-600"></span>70–100 doing well</li>
          <li><span class="mr-1 inline-block h-2 w-2 rounded-full bg-amber-500"></span>40–69 be careful</li>
          <li><span class="mr-1 inline-block h-2 w-2 rounded-full bg-red-600"></span>&lt;40 rules broke down</li>
        </ul>
      } @else {
        <p class="mt-3 text-sm text-zinc-500 dark:text-zinc-400">Trade a few times to see your progress.</p>
      }
    </section>
  `,
})
export class SessionBarsComponent {
  readonly sessions = input<SessionPoint[]>([]);
  protected readonly chart = computed(() => (this.sessions().length > 1 ? sessionScoreChart(this.sessions()) : null));
}
