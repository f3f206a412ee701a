import { CapabilitySource, HistoryImport, HistorySource, RuleLabCapabilities } from '../core/plan/plan-records';
import { plural } from '../shared/plural';

/** The accounts of an import, each with the trade count the capabilities know for it (null while unknown). */
export function visibleSources(history: HistoryImport, capabilities: RuleLabCapabilities | null): HistorySource[] {
  const known: CapabilitySource[] = capabilities?.sources ?? [];
  const sameAccount = (a: HistorySource, b: HistorySource) => a.broker === b.broker && a.account === b.account && a.currency === b.currency;
  const rows =
    history.progress.sources.length > 0
      ? history.progress.sources.map((source) => ({
          ...source,
          eligibleTrades: known.find((capability) => sameAccount(capability, source))?.eligibleTrades ?? null,
        }))
      : [...known];
  return rows.sort(
    (a, b) => a.broker.localeCompare(b.broker) || a.account.localeCompare(b.account) || a.currency.localeCompare(b.currency),
  );
}

const shortDate = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric', timeZone: 'America/New_York' });

const NO_DATES = 'Trade dates are not available yet.';
const dateRange = (from: string, to: string) => `${shortDate.format(new Date(from))} to ${shortDate.format(new Date(to))}`;

/** "Trades checked: Mar 3, 2026 to Apr 1, 2026." in New York dates. */
export function periodLabel(period: unknown): string {
  const { from, to } = (period ?? {}) as { from?: string; to?: string };
  return from && to ? `Trades checked: ${dateRange(from, to)}.` : NO_DATES;
}

/** "28 closed trades checked: Mar 3, 2026 to Apr 1, 2026.": the imported history a plan was made from. */
export function historyPeriodLabel(history: HistoryImport | null): string {
  const progress = history?.progress;
  if (!progress?.eligibleTrades || !progress.firstTradeAt || !progress.lastTradeAt) return NO_DATES;
  return `${plural(progress.eligibleTrades, 'closed trade', 'closed trades')} checked: ${dateRange(progress.firstTradeAt, progress.lastTradeAt)}.`;
}
