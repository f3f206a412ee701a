import { disciplineScore } from './discipline-score';
import { DailyInsight, InsightScope, InsightSource, InsightsView } from './insights-records';

export const NO_ANALYSIS_VERDICT = 'No analysis yet today — select Analyze now, or check back after the 5 PM ET close.';

export interface SessionPoint {
  label: string;
  score: number;
}

export function verdictOf(daily: DailyInsight | null | undefined): string {
  const text = typeof daily?.insight === 'string' ? daily.insight.trim() : '';
  return text || NO_ANALYSIS_VERDICT;
}

/** 2026-03-07 gives 3/7; a date of any other form stays as it is. */
export function sessionLabel(date: string): string {
  const parts = date.split('-');
  if (parts.length !== 3) return date;
  return `${Number(parts[1])}/${Number(parts[2])}`;
}

/** The history oldest first, one score per session. */
export function sessionsOf(history: readonly DailyInsight[]): SessionPoint[] {
  return [...history].reverse().map((entry) => ({ label: sessionLabel(entry.date), score: disciplineScore(entry.metrics) }));
}

/** Newest score minus the one before; none with fewer than two entries. */
export function scoreDeltaOf(history: readonly DailyInsight[]): number | null {
  if (history.length < 2) return null;
  return disciplineScore(history[0].metrics) - disciplineScore(history[1].metrics);
}

/** The page's creation date in UTC, YYYY-MM-DD. */
export const utcDate = (now: Date) => now.toISOString().slice(0, 10);

/** The history a view gives for a scope: a scoped view is one entry of its own figures. */
export function historyForView(view: InsightsView, scope: InsightScope, now: Date): DailyInsight[] {
  const history = view.history ?? [];
  const metrics = view.metrics;
  if (scope.broker) {
    if (!metrics) return [];
    const date = history[0]?.date ?? utcDate(now);
    return [{ date, insight: `Scoped process data for ${scope.account || scope.broker}.`, metrics }];
  }
  if (!metrics) return history;
  if (history.length === 0) return [{ date: utcDate(now), insight: 'Current process data.', metrics }];
  return [{ ...history[0], metrics }, ...history.slice(1)];
}

/** The fresh analysis first; an older entry of the same date gives way. */
export function withFreshEntry(history: readonly DailyInsight[], entry: DailyInsight): DailyInsight[] {
  return [entry, ...history.filter((old) => old.date !== entry.date)];
}

/** The warning shown while the data is incomplete. */
export function incompleteDataWarning(sources: readonly InsightSource[], scope: InsightScope): string {
  const stale = sources
    .filter((source) => source.status !== 'fresh')
    .filter((source) => !scope.broker || source.broker === scope.broker)
    .filter((source) => !scope.account || source.account === scope.account)
    .map((source) => `${source.label} is ${source.status}.`);
  const named = stale.length > 0 ? stale.join(' ') : 'No current broker source is available.';
  return `Data is incomplete. ${named} Missing values stay unavailable; they are not counted as zero.`;
}

/** The distinct brokers of the sources, in plain text order. */
export function brokerChoices(sources: readonly InsightSource[]): string[] {
  return [...new Set(sources.map((source) => source.broker))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function accountChoices(sources: readonly InsightSource[], broker: string | undefined): InsightSource[] {
  return broker ? sources.filter((source) => source.broker === broker) : [];
}

/** "Dec 14, 2026, 2:20:12 PM"; a text that is no date stays as it is. */
export function mediumDateTime(text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleString('en-US', { dateStyle: 'medium', timeStyle: 'medium' });
}
