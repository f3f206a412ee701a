import { ChallengeResult } from './challenge.service';

const SAFER_RULE_NAMES: Record<string, string> = {
  max_daily_loss: 'Daily loss limit',
  max_trades: 'Maximum trades each day',
  cooldown: 'Wait after a loss',
  max_losses: 'Stop after losses in a row',
  daily_profit_target: 'Daily profit stop',
};

/** A future chance is given from 75 real trades over 20 trading days. */
export const TRADES_NEEDED = 75;
export const DAYS_NEEDED = 20;

export function saferRuleName(ruleId: string): string {
  return Object.hasOwn(SAFER_RULE_NAMES, ruleId) ? SAFER_RULE_NAMES[ruleId] : 'Protection rule';
}

/** What the history holds and what it still lacks before a future chance can be shown. */
export function historyNeeds(evidence: ChallengeResult['result']['evidence']): string[] {
  const { eligibleTrades, tradingDays } = evidence;
  const lines = [`We have ${eligibleTrades} real trades and ${tradingDays} ${tradingDays === 1 ? 'trading day' : 'trading days'}.`];
  if (eligibleTrades < TRADES_NEEDED) lines.push(`We need ${TRADES_NEEDED - eligibleTrades} more real trades.`);
  if (tradingDays < DAYS_NEEDED) lines.push(`We need ${DAYS_NEEDED - tradingDays} more trading days.`);
  return lines;
}

type PastRun = NonNullable<ChallengeResult['result']['historical']['runs']>[number];

/**
 * One line for each distinct result of the past attempts, in the order first met, saying how many
 * attempts it stands for: eight attempts that ended alike read as one line, not eight.
 */
export function pastRunLines(runs: readonly PastRun[]): string[] {
  const counts = new Map<string, { run: PastRun; count: number }>();
  for (const run of runs) {
    const key = run.reason ? `reason ${run.reason}` : run.state === 'passed' ? 'passed' : 'failed';
    const seen = counts.get(key);
    if (seen) seen.count += 1;
    else counts.set(key, { run, count: 1 });
  }
  return [...counts.values()].map(({ run, count }) => pastRunLine(run, count));
}

function pastRunLine(run: PastRun, count: number): string {
  const attempts = count === 1 ? 'This past attempt' : `${count} past attempts`;
  if (run.reason) return count === 1 ? run.reason : `${attempts}: ${run.reason}`;
  return run.state === 'passed' ? `${attempts} met the challenge rules.` : `${attempts} ended before the target was reached.`;
}
