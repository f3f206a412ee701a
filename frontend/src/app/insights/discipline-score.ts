import { DisciplineMetrics, LossReaction } from './insights-records';

export type PillarKey = 'rules' | 'afterLoss' | 'sizing' | 'exits' | 'pacing';

export interface Pillar {
  key: PillarKey;
  label: string;
  score: number | null;
  delta: number | null;
  stat: string;
}

export interface FocusAction {
  title: string;
  action: string | null;
  rule: string | null;
}

/** A band of the score: the same thresholds everywhere on the insights page. */
export type ScoreBand = 'solid' | 'shaky' | 'weak';

/** The nearest integer, a half going up (2.5 gives 3, -2.5 gives -2). */
export function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

/** Rounds first, then keeps the result within 0 to 100. */
export function clampScore(x: number): number {
  return Math.max(0, Math.min(100, roundHalfUp(x)));
}

export function scoreBand(score: number): ScoreBand {
  if (score >= 70) return 'solid';
  if (score >= 40) return 'shaky';
  return 'weak';
}

const tiltOf = (metrics: DisciplineMetrics | null | undefined) => metrics?.trading?.tiltTrips ?? 0;
const streakShare = (metrics: DisciplineMetrics) => Math.min(metrics.disciplineStreakDays / metrics.windowDays, 1);

/** One score from 0 to 100; without metrics there is nothing held against the trader. */
export function disciplineScore(metrics: DisciplineMetrics | null | undefined): number {
  if (!metrics) return 100;
  const streak = streakShare(metrics) * 60;
  const breach = metrics.breachLocks === 0 ? 25 : Math.max(0, 25 - 10 * metrics.breachLocks);
  const tilt = tiltOf(metrics);
  const tiltPart = tilt === 0 ? 15 : Math.max(0, 15 - 5 * tilt);
  return roundHalfUp(streak + breach + tiltPart);
}

const present = (value: number | null | undefined): value is number => typeof value === 'number' && Number.isFinite(value);
const counted = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;
/** A ratio with exactly one decimal and the multiplication sign: 1.25 gives 1.3×. */
const ratioText = (ratio: number) => `${ratio.toFixed(1)}×`;
const NEED_MORE_TRADES = 'We need more trades to show this';

function ratioPillar(
  key: PillarKey,
  label: string,
  ratio: number | null | undefined,
  weight: number,
  stat: (ratio: string) => string,
  missing: string,
): Pillar {
  if (!present(ratio)) return { key, label, score: null, delta: null, stat: missing };
  return { key, label, score: clampScore(100 - Math.max(0, ratio - 1) * weight), delta: null, stat: stat(ratioText(ratio)) };
}

/** The five habit pillars in their fixed order, each scored only where its inputs exist. */
export function pillarScores(metrics: DisciplineMetrics | null | undefined, reaction: LossReaction | null | undefined): Pillar[] {
  const tilt = tiltOf(metrics);
  const wait = (minutes: number) => clampScore(Math.min(minutes / 15, 1) * 70 + Math.max(0, 30 - 5 * tilt));

  const rules: Pillar = metrics
    ? {
        key: 'rules',
        label: 'Followed rules',
        score: clampScore(streakShare(metrics) * 60 + (metrics.breachLocks === 0 ? 40 : Math.max(0, 40 - 15 * metrics.breachLocks))),
        delta: null,
        stat: `${counted(metrics.breachLocks, 'rule break', 'rule breaks')} · ${metrics.disciplineStreakDays} days in a row · ${counted(
          metrics.manualBlocks,
          'time you stopped',
          'times you stopped',
        )}`,
      }
    : { key: 'rules', label: 'Followed rules', score: null, delta: null, stat: 'We need more days to show this' };

  const median = reaction?.medianWaitMin;
  const previous = reaction?.prevMedianWaitMin;
  const afterLoss: Pillar = {
    key: 'afterLoss',
    label: 'Waited after a loss',
    score: present(median) ? wait(median) : null,
    delta: present(median) && present(previous) ? wait(median) - wait(previous) : null,
    stat: reaction
      ? `Usually waited ${present(median) ? `${roundHalfUp(median)} min` : '—'} · ${counted(tilt, 'rushed trade', 'rushed trades')}`
      : 'No trades after a loss yet',
  };

  const trading = metrics?.trading;
  return [
    rules,
    afterLoss,
    ratioPillar('sizing', 'Kept trade size steady', trading?.sizeEscalation, 100, (r) => `Trade size was ${r} after a loss`, NEED_MORE_TRADES),
    ratioPillar('exits', 'Did not hold losses too long', trading?.dispositionRatio, 50, (r) => `Losing trades stayed open ${r} longer`, NEED_MORE_TRADES),
    ratioPillar('pacing', 'Did not trade too fast', trading?.overtradeRatio, 80, (r) => `Traded ${r} faster than usual`, 'No trades today'),
  ];
}

const FOCUS: Record<PillarKey, FocusAction> = {
  afterLoss: { title: 'Pause longer after a loss', action: 'Arm 15-minute cooldown', rule: 'cooldown' },
  sizing: { title: 'Keep size steady after a loss', action: 'Cap contracts', rule: 'max_contracts' },
  pacing: { title: 'Slow your trading pace', action: 'Cap daily trades', rule: 'max_trades' },
  rules: { title: 'Protect your discipline streak', action: 'Review loss limit', rule: 'max_losses' },
  exits: { title: 'Let your exit rule make the decision', action: null, rule: null },
};
const BASELINE: FocusAction = { title: 'Build your discipline baseline', action: null, rule: null };

/** The next best action, from the weakest scored pillar; on equal scores the earlier pillar wins. */
export function focusForPillars(pillars: readonly Pillar[]): FocusAction {
  let weakest: Pillar | null = null;
  for (const pillar of pillars) {
    if (pillar.score === null) continue;
    if (weakest === null || pillar.score < (weakest.score as number)) weakest = pillar;
  }
  return weakest ? FOCUS[weakest.key] : BASELINE;
}

/** Whole dollars with en-US separators; a negative amount carries the minus sign U+2212. */
export function formatDollars(x: number): string {
  return `${x < 0 ? '−$' : '$'}${roundHalfUp(Math.abs(x)).toLocaleString('en-US')}`;
}
