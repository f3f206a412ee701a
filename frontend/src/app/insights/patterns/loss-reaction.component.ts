import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { InsightChartComponent } from '../charts/insight-chart.component';
import { patienceChart, reentryScatterChart } from '../charts/chart-style';
import { LossReaction } from '../insights-records';
import { lossVerdict, pts, waitTrend } from './evidence';

/** How long the trader waits after a losing exit, and what that wait is worth. */
@Component({
  selector: 'app-loss-reaction',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  imports: [InsightChartComponent],
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="loss-reaction">
      <div class="flex items-start justify-between gap-3">
        <div>
          <h3 class="font-semibold">After a loss</h3>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Every re-entry after a losing exit · 30d · {{ r()?.reentries?.length ?? 0 }} re-entries</p>
        </div>
        @if (trend(); as pill) {
          <span class="rounded-full px-2 py-0.5 text-xs font-medium" data-testid="wait-trend"
                [class]="pill.worse ? 'bg-red-100 text-red-800 dark:bg-red-950 dark:text-red-200' : 'bg-green-100 text-green-800 dark:bg-green-950 dark:text-green-200'">{{ pill.text }}</span>
        }
      </div>
      @if (r(); as data) {
        <div class="mt-3 grid gap-4 lg:grid-cols-3">
          <div class="space-y-3">
            <div>
              <p class="text-3xl font-semibold text-amber-600" data-testid="median-wait">{{ data.medianWaitMin ?? '—' }} min</p>
              <p class="text-xs text-zinc-500 dark:text-zinc-400">median time to re-enter after a loss</p>
            </div>
            @if (data.under5AvgPnl != null) {
              <div>
                <p class="text-xl font-semibold" [class]="data.under5AvgPnl < 0 ? 'text-red-600 dark:text-red-500' : 'text-green-700 dark:text-green-500'" data-testid="under5">{{ points(data.under5AvgPnl) }}</p>
                <p class="text-xs text-zinc-500 dark:text-zinc-400">average result re-entering inside 5 minutes</p>
              </div>
            }
            @if (data.over15AvgPnl != null) {
              <div>
                <p class="text-xl font-semibold" [class]="data.over15AvgPnl < 0 ? 'text-red-600 dark:text-red-500' : 'text-green-700 dark:text-green-500'" data-testid="over15">{{ points(data.over15AvgPnl) }}</p>
                <p class="text-xs text-zinc-500 dark:text-zinc-400">average result after waiting 15+ minutes</p>
              </div>
            }
          </div>
          <div>
            <p class="text-sm font-medium">Patience curve · avg points by wait</p>
            <app-insight-chart [spec]="patience()" label="Patience curve" />
          </div>
          @if (scatter(); as spec) {
            <div>
              <p class="text-sm font-medium">Each re-entry · wait vs result</p>
              <app-insight-chart [spec]="spec" label="Each re-entry" />
            </div>
          }
        </div>
        @if (verdict(); as text) {
          <div class="mt-4 rounded-lg bg-orange-50 p-3 text-sm dark:bg-orange-950" data-testid="loss-verdict">
            <p>{{ text }}</p>
            <button type="button" class="mt-1 font-medium text-orange-700 dark:text-orange-500" data-testid="arm-cooldown" (click)="arm.emit('cooldown')">Arm Cooldown →</button>
          </div>
        }
      } @else {
        <p class="mt-3 text-sm text-zinc-500 dark:text-zinc-400">Fills in once the protection service on your computer syncs fills that follow a losing exit.</p>
      }
    </section>
  `,
})
export class LossReactionComponent {
  readonly r = input<LossReaction | null>(null);
  readonly arm = output<string>();
  protected readonly trend = computed(() => waitTrend(this.r()));
  protected readonly verdict = computed(() => lossVerdict(this.r()));
  protected readonly patience = computed(() => patienceChart(this.r()?.buckets ?? []));
  protected readonly scatter = computed(() => {
    const reentries = this.r()?.reentries ?? [];
    return reentries.length > 0 ? reentryScatterChart(reentries) : null;
  });
  protected points(x: number): string {
    return pts(x);
  }
}
