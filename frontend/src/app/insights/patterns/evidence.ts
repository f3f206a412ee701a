import { formatDollars, roundHalfUp } from '../discipline-score';
import { BehavioralCostReport, CostFinding, LossReaction } from '../insights-records';

/** `revenge_reentry` gives "Revenge Reentry". */
export function patternTitle(patternType: string): string {
  return patternType
    .split('_')
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(' ');
}

/** Points: "+" for 0 and more, else the minus sign U+2212, then the rounded size. */
export function pts(x: number): string {
  return `${x >= 0 ? '+' : '−'}${roundHalfUp(Math.abs(x))}`;
}

export interface WaitTrend {
  worse: boolean;
  text: string;
}

/** The median wait against the period before; a shorter wait is worse. None unless both differ. */
export function waitTrend(reaction: LossReaction | null | undefined): WaitTrend | null {
  const current = reaction?.medianWaitMin;
  const previous = reaction?.prevMedianWaitMin;
  if (current == null || previous == null || current === previous) return null;
  const worse = current < previous;
  return { worse, text: `${worse ? '▼' : '▲'} median wait ${previous} → ${current} min` };
}

/** The verdict when quick re-entries did worse than patient ones. */
export function lossVerdict(reaction: LossReaction | null | undefined): string | null {
  const quick = reaction?.under5AvgPnl;
  const patient = reaction?.over15AvgPnl;
  if (quick == null || patient == null || !(quick < patient)) return null;
  return `Waiting past 15 minutes averaged ${pts(patient)}; inside 5 minutes averaged ${pts(quick)}. A cooldown converts your worst trades into a walk.`;
}

const RULE_BY_SUGGESTION: Record<string, string> = {
  cooldown: 'cooldown',
  max_contracts: 'max_contracts',
  consecutive_loss_limit: 'max_losses',
  max_losses: 'max_losses',
  max_trades_per_day: 'max_trades',
  max_trades: 'max_trades',
};
const RULE_BY_BEHAVIOR: Record<string, string> = {
  revenge_reentry: 'cooldown',
  oversized_trades: 'max_contracts',
  tilt_window: 'max_losses',
  overtrading_days: 'max_trades',
};
export const ARM_BUTTON: Record<string, string> = {
  cooldown: 'Arm Cooldown',
  max_contracts: 'Cap Contracts',
  max_losses: 'Limit losing streak',
  max_trades: 'Cap daily trades',
};

const own = (table: Record<string, string>, key: string | undefined) =>
  key !== undefined && Object.hasOwn(table, key) ? table[key] : null;

/** The rule a finding suggests arming: by its suggested rule first, then by its behaviour. */
export function findingRule(finding: CostFinding): string | null {
  return own(RULE_BY_SUGGESTION, finding.suggestedRuleId) ?? own(RULE_BY_BEHAVIOR, finding.behavior);
}

export function findingWhy(finding: CostFinding): string {
  const comparison = finding.baselineComparison;
  const inBucket = comparison?.inBucketAvg;
  const normal = comparison?.normalAvg;
  if (comparison && ((inBucket != null && inBucket !== 0) || (normal != null && normal !== 0))) {
    return `These averaged ${formatDollars(inBucket ?? 0)} — your other trades averaged ${formatDollars(normal ?? 0)}.`;
  }
  return `Without these, your period would read ${formatDollars(finding.counterfactualPnl)}.`;
}

export interface LedgerSummary {
  total: string;
  actual: string;
  without: string;
  worth: string;
}

export function ledgerSummary(report: BehavioralCostReport): LedgerSummary {
  const sum = report.findings.reduce((total, finding) => total + finding.dollarCost, 0);
  const cost = Math.abs(sum);
  return {
    total: formatDollars(sum),
    actual: formatDollars(report.totalNetPnl),
    without: formatDollars(report.totalNetPnl + cost),
    worth: formatDollars(cost),
  };
}

/** Each ledger row a little fainter than the one before; rows after the fourth stay as faint as the fourth, not invisible. */
export function ledgerRowOpacity(position: number): number {
  return 1 - 0.25 * Math.min(position, 3);
}
