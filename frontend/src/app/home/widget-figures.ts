/** Figures of the dashboard's embedded blocks: all-time metrics and this month's discipline counts. */
import { DailyInsight } from '../insights/insights-records';
import { isWeeklyRule } from '../lock/lock-reason';
import { HistoryImport, ProtectionPlan } from '../core/plan/plan-records';
import { NO_VALUE, percentOneDecimal, ratioLabel, signedDollars } from '../journal/data/money-format';
import { CommunityMetrics } from '../journal/data/trade-records';

export type FigureTone = 'green' | 'red' | 'neutral';

export interface MetricCard {
  label: string;
  value: string;
  tone: FigureTone;
}

/** The stated risk/reward, else the average win over the average loss, else 0. */
export function metricsRiskReward(metrics: CommunityMetrics): number {
  if (typeof metrics.riskReward === 'number') return metrics.riskReward;
  return metrics.avgLoss !== 0 ? metrics.avgWin / Math.abs(metrics.avgLoss) : 0;
}

export function allTimeCards(metrics: CommunityMetrics | null): MetricCard[] {
  const card = (label: string, value: string, tone: FigureTone = 'neutral'): MetricCard => ({ label, value, tone });
  if (!metrics) return ['Net P&L', 'Trades', 'Max loss streak', 'Win rate', 'Risk / reward'].map((label) => card(label, NO_VALUE));
  return [
    card('Net P&L', signedDollars(metrics.netPnl), metrics.netPnl >= 0 ? 'green' : 'red'),
    card('Trades', String(metrics.totalTrades)),
    card('Max loss streak', String(metrics.maxConsecutiveLosses ?? 0)),
    card('Win rate', percentOneDecimal(metrics.winRate)),
    card('Risk / reward', ratioLabel(metricsRiskReward(metrics))),
  ];
}

export interface MonthCounts {
  breaches: number;
  selfStops: number;
  streak: number;
}

/**
 * This UTC month's rule breaks and self-stops, and the streak, from the first daily insight (none:
 * all 0). `breakBegan`: when the rule break whose lock is in force began (null: no such lock). The
 * insight, made once a day, may not have counted a break of today yet, so a lock that began today
 * counts one break when today's figures hold none; a lock from an earlier day is in that day's
 * figures already. While it holds, the streak is 0.
 */
export function monthCounts(insight: Pick<DailyInsight, 'metrics'> | null | undefined, now: Date, breakBegan: Date | null): MonthCounts {
  const metrics = insight?.metrics;
  const today = now.toISOString().slice(0, 10);
  const days = (metrics?.days ?? []).filter((day) => typeof day.date === 'string' && day.date.startsWith(today.slice(0, 7)));
  const counted = days.reduce((sum, day) => sum + (day.breaches ?? 0), 0);
  const countedToday = days.filter((day) => day.date === today).reduce((sum, day) => sum + (day.breaches ?? 0), 0);
  const uncountedToday = breakBegan !== null && breakBegan.toISOString().slice(0, 10) === today && countedToday === 0;
  return {
    breaches: uncountedToday ? counted + 1 : counted,
    selfStops: days.reduce((sum, day) => sum + (day.manualBlocks ?? 0), 0),
    streak: breakBegan !== null ? 0 : (metrics?.disciplineStreakDays ?? 0),
  };
}

const DAY_MS = 86_400_000;

/**
 * The earliest a rule break's lock that releases at `until` could have begun: a day before its
 * release (the next daily reset), a week before for a rule of the week; null without a release.
 */
export function lockCouldBeginFrom(reason: string | null, until: number | null): Date | null {
  return until === null ? null : new Date(until - (isWeeklyRule(reason) ? 7 : 1) * DAY_MS);
}

/**
 * When the rule break whose lock is in force began. Neither the cloud's lock document (its last
 * change is any change's) nor the service says, so it is the latest day after `couldBeginFrom`'s
 * on which the daily insight counts a break, which is that lock's; else now: the insight does
 * not hold it yet.
 */
export function breakInForceBegan(insight: Pick<DailyInsight, 'metrics'> | null | undefined, couldBeginFrom: Date | null, now: Date): Date {
  const after = couldBeginFrom?.toISOString().slice(0, 10);
  const counted = (insight?.metrics?.days ?? [])
    .filter((day) => typeof day.date === 'string' && (day.breaches ?? 0) > 0 && after !== undefined && day.date > after)
    .map((day) => day.date)
    .sort();
  return counted.length > 0 ? new Date(`${counted.at(-1)}T00:00:00Z`) : now;
}

/** New closed trades arrived since the plan was computed: both name their history version and they differ. */
export function planSourceChanged(plan: ProtectionPlan | null, history: HistoryImport | null): boolean {
  const planVersion = plan?.sourceVersion;
  const historyVersion = history?.sourceVersion;
  return planVersion != null && historyVersion != null && planVersion !== historyVersion;
}

