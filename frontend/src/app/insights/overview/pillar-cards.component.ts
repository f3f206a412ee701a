import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { Pillar, scoreBand } from '../discipline-score';

export type PillarBand = 'empty' | 'solid' | 'shaky' | 'weak';

export function pillarBand(score: number | null): PillarBand {
  return score === null ? 'empty' : scoreBand(score);
}

const BAND_CLASSES: Record<PillarBand, { card: string; bar: string; text: string }> = {
  empty: { card: 'border-zinc-200 dark:border-zinc-800', bar: 'bg-zinc-300', text: 'text-zinc-500 dark:text-zinc-400' },
  solid: { card: 'border-green-300 dark:border-green-800', bar: 'bg-green-500', text: 'text-green-700 dark:text-green-500' },
  shaky: { card: 'border-amber-300 dark:border-amber-800', bar: 'bg-amber-500', text: 'text-amber-600' },
  weak: { card: 'border-red-300 dark:border-red-800', bar: 'bg-red-500', text: 'text-red-600 dark:text-red-500' },
};

/** The five habit pillars, each with its score, bar, explanation and change. */
@Component({
  selector: 'app-pillar-cards',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  template: `
    <section data-testid="pillar-cards">
      <h3 class="font-semibold">Five simple habits</h3>
      <p class="text-sm text-zinc-500 dark:text-zinc-400">Small things that help you trade safely.</p>
      <div class="mt-3 grid gap-3 sm:grid-cols-2 lg:grid-cols-5">
        @for (pillar of pillars(); track pillar.key) {
          @let band = bandOf(pillar);
          <div class="rounded-xl border p-3" [class]="classes[band].card" [attr.data-testid]="'pillar-' + pillar.key" [attr.data-band]="band">
            <div class="flex items-start justify-between gap-2">
              <p class="text-sm font-medium">{{ pillar.label }}</p>
              @if (pillar.delta !== null && pillar.delta !== 0) {
                <span class="shrink-0 whitespace-nowrap rounded-full px-1.5 text-xs" [class]="pillar.delta > 0 ? 'bg-green-100 text-green-700 dark:bg-green-950 dark:text-green-500' : 'bg-red-100 text-red-700 dark:bg-red-950 dark:text-red-400'"
                      data-testid="pillar-delta">{{ pillar.delta > 0 ? '▲ +' + pillar.delta : '▼ ' + pillar.delta }}</span>
              }
            </div>
            <p class="mt-1 text-2xl font-semibold" [class]="classes[band].text" data-testid="pillar-score">{{ pillar.score ?? '—' }}</p>
            <div class="mt-2 h-1.5 rounded-full bg-zinc-100 dark:bg-zinc-800">
              <div class="h-1.5 rounded-full" [class]="classes[band].bar" [style.width.%]="pillar.score ?? 0"></div>
            </div>
            <p class="mt-2 line-clamp-2 text-xs text-zinc-500 dark:text-zinc-400" data-testid="pillar-stat">{{ pillar.stat }}</p>
          </div>
        }
      </div>
    </section>
  `,
})
export class PillarCardsComponent {
  readonly pillars = input.required<Pillar[]>();
  protected readonly classes = BAND_CLASSES;
  protected bandOf(pillar: Pillar): PillarBand {
    return pillarBand(pillar.score);
  }
}
