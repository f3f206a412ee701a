/** Names of the rules the rule lab can replay. */
export const RULE_LAB_LABELS: Readonly<Record<string, string>> = {
  max_trades: 'Maximum trades each day',
  max_losses: 'Stop after losses in a row',
  cooldown: 'Wait after a loss',
  max_daily_loss: 'Maximum loss each day',
  daily_profit_target: 'Stop after reaching a daily goal',
};

export function ruleLabLabel(ruleId: string): string {
  return Object.hasOwn(RULE_LAB_LABELS, ruleId) ? RULE_LAB_LABELS[ruleId] : '';
}

/** A shared rule's name, "Protection rule" for one the rule lab does not name. */
export function sharedRuleLabel(ruleId: string): string {
  return ruleLabLabel(ruleId) || 'Protection rule';
}

const DAY_MS = 86_400_000;
const utcDay = (time: number) => new Date(time).toISOString().slice(0, 10);

/** The 90 days up to the newest trade, as UTC dates; both empty without a valid time. */
export function testRange(lastTradeAt: string | undefined): { from: string; to: string } {
  const time = lastTradeAt ? Date.parse(lastTradeAt) : NaN;
  if (Number.isNaN(time)) return { from: '', to: '' };
  const to = utcDay(time);
  return { from: utcDay(Date.parse(`${to}T00:00:00Z`) - 90 * DAY_MS), to };
}

/** Why a rule test cannot be asked for, in the order the trader would fix it; null when it can. */
export function testBlocker(form: { sources: number; rules: number; from: string; to: string }): string | null {
  if (form.sources === 0) return 'No account has trades to test yet.';
  if (form.rules === 0) return 'No rule can be tested on your trades yet.';
  if (!form.from || !form.to) return 'Choose the From and To dates to test.';
  return null;
}

/** The exclusive end the cloud takes: the day after the last chosen day. */
export function dayAfter(date: string): string {
  return utcDay(Date.parse(`${date}T00:00:00Z`) + DAY_MS);
}

/** A limit typed by the user, kept only when it is a finite number above 0. */
export function acceptedLimit(typed: string, previous: number): number {
  const value = typed.trim() === '' ? NaN : Number(typed);
  return Number.isFinite(value) && value > 0 ? value : previous;
}

/** One line of a result chart in a 100 x 40 box, scaled by its own minimum and span. */
export function curvePath(points: ReadonlyArray<{ pnl: number }>): string {
  if (points.length === 0) return '';
  const values = points.map((point) => point.pnl);
  const min = Math.min(...values);
  const span = Math.max(1, Math.max(...values) - min);
  return values
    .map((pnl, i) => {
      const x = points.length === 1 ? 0 : (i / (points.length - 1)) * 100;
      const y = 38 - ((pnl - min) / span) * 34;
      return `${i === 0 ? 'M' : 'L'} ${x.toFixed(1)} ${y.toFixed(1)}`;
    })
    .join(' ');
}

/** An amount in US English currency form, with the currency's usual decimals. */
export function money(amount: number, currency?: string | null): string {
  const code = currency || 'USD';
  try {
    return amount.toLocaleString('en-US', { style: 'currency', currency: code });
  } catch {
    return `${amount.toLocaleString('en-US')} ${code}`;
  }
}

export function impactLabel(estimatedImpact: number): string {
  if (estimatedImpact > 0) return 'Estimated stopped losses';
  if (estimatedImpact < 0) return 'Estimated trade-off';
  return 'Estimated difference';
}
