import { ChangeDetectionStrategy, Component, DestroyRef, computed, inject, signal } from '@angular/core';
import { CommunityService } from '../journal/data/community.service';
import { CommunityMetrics } from '../journal/data/trade-records';
import { FigureTone, allTimeCards } from './widget-figures';

export const METRICS_REFRESH_MS = 30_000;

export const TONE_CLASSES: Record<FigureTone, string> = {
  green: 'text-green-700 dark:text-green-400',
  red: 'text-red-600 dark:text-red-400',
  neutral: '',
};

/** The user's all-time figures from the cloud, kept current every 30 s. */
@Component({
  selector: 'app-all-time-metrics',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="all-time-metrics">
      <header class="flex flex-wrap items-baseline gap-x-3">
        <h2 class="font-semibold">All-time performance</h2>
        @if (error()) {
          <span class="text-xs font-medium text-amber-700 dark:text-amber-300" data-testid="metrics-unavailable">Metrics unavailable</span>
        }
      </header>
      <p class="text-sm text-zinc-500 dark:text-zinc-400">Calculated from every broker-synced close</p>
      <div class="mt-3 grid grid-cols-[repeat(auto-fit,minmax(8rem,1fr))] gap-3">
        @for (card of cards(); track card.label) {
          <div class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">
            <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ card.label }}</p>
            <p class="text-lg font-semibold" data-testid="all-time-value" [class]="toneClass[card.tone]">{{ card.value }}</p>
          </div>
        }
      </div>
    </section>
  `,
})
export class AllTimeMetricsComponent {
  private readonly community = inject(CommunityService);
  protected readonly toneClass = TONE_CLASSES;

  readonly metrics = signal<CommunityMetrics | null>(null);
  readonly error = signal(false);
  protected readonly cards = computed(() => allTimeCards(this.metrics()));
  private refreshInFlight = false;

  constructor() {
    void this.refreshMetrics();
    const timer = setInterval(() => void this.refreshMetrics(), METRICS_REFRESH_MS);
    inject(DestroyRef).onDestroy(() => clearInterval(timer));
  }

  /** Single-flight: a refresh asked for while one runs does nothing. */
  async refreshMetrics(): Promise<void> {
    if (this.refreshInFlight) return;
    this.refreshInFlight = true;
    try {
      const me = await this.community.getMe();
      if (me) {
        this.metrics.set(me.metrics);
        this.error.set(false);
      } else {
        this.error.set(true);
      }
    } finally {
      this.refreshInFlight = false;
    }
  }
}
