/** The rule a lock's reason names, in the words every lock text uses (banner, lock view, home). */
const SCHEDULE_LOCK = 'Trading schedule restriction is active';
const MANUAL_LOCK = 'Manual protection lock is active';

const LOCK_REASON_LABELS: ReadonlyArray<[RegExp, string]> = [
  [/max[_ ]trades/, 'Max daily trades limit reached'],
  [/max[_ ]contracts/, 'Maximum position size reached'],
  [/weekly[_ -]loss/, 'Weekly loss limit reached'],
  [/weekly[_ -]profit/, 'Weekly profit target reached'],
  [/daily[_ -]loss|loss limit/, 'Daily loss limit reached'],
  [/profit[_ -]target|profit target/, 'Daily profit target reached'],
  [/max[_ ]consecutive[_ ]loss|max losses/, 'Consecutive loss limit reached'],
  [/cooldown|revenge/, 'Trading cooldown is active'],
  [/schedule|trading hours|session/, SCHEDULE_LOCK],
  [/manual|panic/, MANUAL_LOCK],
];
export const DEFAULT_LOCK_REASON = 'A protection rule was triggered';

export function customerLockReason(reason: string | null | undefined): string {
  const text = (reason ?? '').trim().toLowerCase();
  return LOCK_REASON_LABELS.find(([pattern]) => pattern.test(text))?.[1] ?? DEFAULT_LOCK_REASON;
}

const WEEKLY_RULES = ['Weekly loss limit reached', 'Weekly profit target reached'];

/** Whether a lock's reason is a rule of the week, whose lock lasts to the week's end rather than the day's. */
export function isWeeklyRule(reason: string | null | undefined): boolean {
  return WEEKLY_RULES.includes(customerLockReason(reason));
}

/** Whether a lock's reason is a broken rule: neither the allowed hours nor the trader's own stop. */
export function isRuleBreak(reason: string | null | undefined): boolean {
  const label = customerLockReason(reason);
  return label !== SCHEDULE_LOCK && label !== MANUAL_LOCK;
}
