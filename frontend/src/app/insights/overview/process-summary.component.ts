import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { IconComponent, IconName } from '../../shared/icon.component';
import { plural } from '../../shared/plural';
import { roundHalfUp } from '../discipline-score';
import { DisciplineMetrics, LossReaction } from '../insights-records';

const NEED_DAYS = 'We need more days to show this';
type Tone = 'muted' | 'normal' | 'good' | 'amber' | 'brand';
const TONE_CLASS: Record<Tone, string> = {
  muted: 'text-zinc-500 dark:text-zinc-400',
  normal: '',
  good: 'text-green-700 dark:text-green-500',
  amber: 'text-amber-600',
  brand: 'text-orange-700 dark:text-orange-500',
};

export interface SummaryCard {
  id: string;
  label: string;
  value: string;
  note: string;
  tone: Tone;
  icon: IconName;
}

/** The four process cards: rules followed, streak, self-imposed stops and the wait after a loss. */
export function summaryCards(metrics: DisciplineMetrics | null, reaction: LossReaction | null, rulesScore: number | null): SummaryCard[] {
  const breaks = metrics ? `${metrics.breachLocks} ${metrics.breachLocks === 1 ? 'rule break' : 'rule breaks'}` : '';
  const median = reaction?.medianWaitMin;
  const hasMedian = typeof median === 'number';
  return [
    {
      id: 'summary-rules',
      label: 'How well I followed my rules',
      value: rulesScore === null ? '—' : `${rulesScore}%`,
      note: metrics ? `${breaks} in the last ${metrics.windowDays} days` : NEED_DAYS,
      tone: rulesScore === null ? 'muted' : rulesScore >= 70 ? 'good' : 'amber',
      icon: 'shield-check',
    },
    {
      id: 'summary-streak',
      label: 'Days in a row',
      value: metrics ? plural(metrics.disciplineStreakDays, 'day', 'days') : '—',
      note: metrics ? 'Days without breaking a rule' : NEED_DAYS,
      tone: 'normal',
      icon: 'flame',
    },
    {
      id: 'summary-blocks',
      label: 'Times I stopped',
      value: metrics ? plural(metrics.manualBlocks, 'time', 'times') : '—',
      note: 'Times you chose to stop trading',
      tone: 'normal',
      icon: 'lock',
    },
    {
      id: 'summary-patience',
      label: 'Wait after a loss',
      value: hasMedian ? `${roundHalfUp(median)} min` : '—',
      note: hasMedian ? 'Try to wait 15 minutes or more' : 'We need more trades to show this',
      tone: !hasMedian ? 'muted' : median >= 15 ? 'good' : 'brand',
      icon: 'scale',
    },
  ];
}

@Component({
  selector: 'app-process-summary',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  imports: [IconComponent],
  template: `
    <section class="grid gap-3 sm:grid-cols-2 lg:grid-cols-4" data-testid="process-summary">
      @for (card of cards(); track card.id) {
        <div class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" [attr.data-testid]="card.id">
          <div class="flex items-center justify-between">
            <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ card.label }}</p>
            <app-icon [name]="card.icon" [size]="18" class="text-zinc-500 dark:text-zinc-400" />
          </div>
          <p class="mt-1 text-2xl font-semibold" [class]="toneClass[card.tone]" data-testid="summary-value">{{ card.value }}</p>
          <p class="text-xs text-zinc-500 dark:text-zinc-400" data-testid="summary-note">{{ card.note }}</p>
        </div>
      }
    </section>
  `,
})
export class ProcessSummaryComponent {
  readonly metrics = input<DisciplineMetrics | null>(null);
  readonly lossReaction = input<LossReaction | null>(null);
  readonly rulesScore = input<number | null>(null);
  protected readonly toneClass = TONE_CLASS;
  protected readonly cards = computed(() => summaryCards(this.metrics(), this.lossReaction(), this.rulesScore()));
}
