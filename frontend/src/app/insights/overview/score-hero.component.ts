import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { InsightChartComponent } from '../charts/insight-chart.component';
import { scoreTrendChart } from '../charts/chart-style';
import { scoreBand } from '../discipline-score';
import { SessionPoint } from '../insights-derivations';

const READING = {
  solid: 'Solid, with room to reinforce one habit.',
  shaky: 'Shaky. Tighten the weakest process pillar.',
  weak: 'Your safeguards need attention before the next session.',
};
const NO_SCORE_READING = 'No score yet: nothing has been analysed.';
const RING_COLOR = { solid: '#16a34a', shaky: '#f59e0b', weak: '#dc2626' };
const RING_RADIUS = 52;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

/** "▲ +3 vs last session", "▼ -3 vs last session", or none for no change. */
export function scoreDeltaLine(delta: number | null | undefined): { up: boolean; text: string } | null {
  if (delta == null || delta === 0) return null;
  return delta > 0 ? { up: true, text: `▲ +${delta} vs last session` } : { up: false, text: `▼ ${delta} vs last session` };
}

/** The top of the insights page: the next best action beside the discipline score, and its trend. */
@Component({
  selector: 'app-score-hero',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  imports: [InsightChartComponent],
  template: `
    <section class="grid gap-4 rounded-xl border border-zinc-200 p-5 md:grid-cols-[1fr_auto] dark:border-zinc-800" data-testid="score-hero">
      <div>
        <p class="text-xs font-semibold uppercase tracking-wide text-orange-700 dark:text-orange-500">Your next best action</p>
        <h2 class="mt-1 text-xl font-semibold" data-testid="focus-title">{{ focusTitle() }}</h2>
        <p class="mt-2 text-sm text-zinc-600 dark:text-zinc-300" data-testid="verdict">{{ verdict() }}</p>
        <div class="mt-4 flex flex-wrap gap-2">
          @if (actionLabel(); as label) {
            <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white" data-testid="focus-action"
                    (click)="arm.emit(actionRule() ?? '')">{{ label }} →</button>
          }
          <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700" data-testid="review-evidence"
                  (click)="viewPatterns.emit()">Review evidence</button>
        </div>
      </div>
      <div class="flex flex-col items-center text-center">
        <div class="relative h-32 w-32">
          <svg viewBox="0 0 120 120" class="h-32 w-32 -rotate-90" data-testid="score-ring" [attr.data-band]="band() ?? 'none'">
            <circle cx="60" cy="60" [attr.r]="radius" fill="none" stroke-width="10" class="stroke-zinc-200 dark:stroke-zinc-800" />
            @if (band(); as shown) {
              <circle cx="60" cy="60" [attr.r]="radius" fill="none" stroke-width="10" stroke-linecap="round"
                      [attr.stroke]="ringColor[shown]" [attr.stroke-dasharray]="ringLength" [attr.stroke-dashoffset]="ringOffset()" />
            }
          </svg>
          <div class="absolute inset-0 flex flex-col items-center justify-center">
            <span class="text-4xl font-semibold" data-testid="score-value">{{ score() ?? '—' }}</span>
            @if (score() !== null) {
              <span class="text-xs text-zinc-500 dark:text-zinc-400">of 100</span>
            }
          </div>
        </div>
        <p class="mt-2 text-sm font-medium">Discipline score</p>
        @if (deltaLine(); as line) {
          <p class="text-xs font-medium" data-testid="score-delta" [class]="line.up ? 'text-green-700 dark:text-green-500' : 'text-red-600 dark:text-red-500'">{{ line.text }}</p>
        }
        <p class="mt-1 max-w-56 text-xs text-zinc-500 dark:text-zinc-400" data-testid="score-reading">{{ reading() }}</p>
      </div>
    </section>

    <section class="mt-4 rounded-xl border border-zinc-200 p-5 dark:border-zinc-800" data-testid="discipline-trend">
      <div class="flex items-start justify-between gap-3">
        <div>
          <h3 class="font-semibold">Discipline trend</h3>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">One score per completed session.</p>
        </div>
        @if (trend(); as pill) {
          <span class="rounded-full px-2 py-0.5 text-xs font-medium" data-testid="trend-pill"
                [class]="pill.up ? 'bg-green-100 text-green-800 dark:bg-green-950 dark:text-green-200' : 'bg-red-100 text-red-800 dark:bg-red-950 dark:text-red-200'">{{ pill.text }}</span>
        }
      </div>
      @if (chart(); as spec) {
        <app-insight-chart class="mt-3" [spec]="spec" label="Discipline trend" />
      } @else {
        <p class="mt-3 text-sm text-zinc-500 dark:text-zinc-400" data-testid="trend-empty">Your discipline trend builds up here — one point per session close.</p>
      }
    </section>
  `,
})
export class ScoreHeroComponent {
  /** Null while nothing has been analysed: no score is shown. */
  readonly score = input.required<number | null>();
  readonly delta = input<number | null>(null);
  readonly verdict = input.required<string>();
  readonly series = input<SessionPoint[]>([]);
  readonly focusTitle = input.required<string>();
  readonly actionLabel = input<string | null>(null);
  readonly actionRule = input<string | null>(null);
  readonly arm = output<string>();
  readonly viewPatterns = output<void>();

  protected readonly radius = RING_RADIUS;
  protected readonly ringLength = RING_LENGTH;
  protected readonly band = computed(() => {
    const score = this.score();
    return score === null ? null : scoreBand(score);
  });
  protected readonly ringColor = RING_COLOR;
  protected readonly ringOffset = computed(() => RING_LENGTH * (1 - Math.max(0, Math.min(100, this.score() ?? 0)) / 100));
  protected readonly reading = computed(() => {
    const band = this.band();
    return band === null ? NO_SCORE_READING : READING[band];
  });
  protected readonly deltaLine = computed(() => scoreDeltaLine(this.delta()));
  protected readonly trend = computed(() => {
    const points = this.series();
    if (points.length < 2) return null;
    return points[points.length - 1].score >= points[0].score ? { up: true, text: '↗ trending up' } : { up: false, text: '↘ slipping' };
  });
  protected readonly chart = computed(() => {
    const points = this.series();
    return points.length > 1 ? scoreTrendChart(points.map((p) => p.label), points.map((p) => p.score)) : null;
  });
}
