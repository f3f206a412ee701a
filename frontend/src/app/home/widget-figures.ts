/** Figures of the dashboard's embedded blocks: all-time metrics and this month's discipline counts. */
import { DailyInsight } from '../insights/insights-records';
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

/** New closed trades arrived since the plan was computed: both name their history version and they differ. */
export function planSourceChanged(plan: ProtectionPlan | null, history: HistoryImport | null): boolean {
  const planVersion = plan?.sourceVersion;
  const historyVersion = history?.sourceVersion;
  return planVersion != null && historyVersion != null && planVersion !== historyVersion;
}

