// What the fake cloud learns from the closed-trade history (`trades`, the journal's records): the
// discipline figures, the daily analyses, the loss reaction, the behaviour patterns, the cost of
// those behaviours and the monthly protection report. Plain functions of the trades, so that every
// screen reads figures that agree with the journal's trades; the rule breaks are also the days a
// rule's lock began (`breakDays`, from the locks the service relayed), whose trades the cloud may
// not hold yet.

const DAY_MS = 86_400_000;
/** The discipline figures cover this many days up to the day they are for. */
const WINDOW_DAYS = 14;
/** The loss reaction and the cost report look this many days back. */
const RECENT_DAYS = 30;
/** A re-entry this soon after a losing exit counts as a rushed (tilt) trade. */
const RUSHED_MIN = 5;
const CALM_MIN = 15;

const dayOf = (time) => time.slice(0, 10);
const dayBefore = (day, days) => new Date(Date.parse(day) - days * DAY_MS).toISOString().slice(0, 10);
const today = () => new Date().toISOString().slice(0, 10);
const sum = (values) => values.reduce((total, value) => total + value, 0);
const average = (values) => (values.length ? sum(values) / values.length : null);
const round1 = (value) => Math.round(value * 10) / 10;
const cents = (value) => (value === null ? null : Math.round(value * 100) / 100);
const broken = (trade) => (trade.violations ?? []).length > 0;
/** A trade's result in points of its instrument. */
const points = (trade) => (trade.exitPrice - trade.entryPrice) * (trade.side.toLowerCase() === 'short' ? -1 : 1);

function median(values) {
  if (!values.length) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export function inScope(trades, scope = {}) {
  return trades.filter((trade) => (!scope.broker || trade.broker === scope.broker) && (!scope.account || trade.account === scope.account));
}

const between = (trades, from, to) => trades.filter((trade) => dayOf(trade.exitTime) >= from && dayOf(trade.exitTime) <= to);

/** The trading days, oldest first, each with its trades in the order they were entered. */
function sessions(trades) {
  const days = new Map();
  for (const trade of [...trades].sort((a, b) => a.entryTime.localeCompare(b.entryTime))) {
    const day = dayOf(trade.exitTime);
    days.set(day, [...(days.get(day) ?? []), trade]);
  }
  return [...days].sort(([a], [b]) => a.localeCompare(b));
}

/** Every trade entered after a losing trade of the same day, with the minutes it waited. */
function reentries(trades) {
  return sessions(trades).flatMap(([, list]) =>
    list.slice(1).flatMap((trade, index) => {
      const before = list[index];
      if (before.netPnl >= 0) return [];
      return [{ trade, waitMin: (Date.parse(trade.entryTime) - Date.parse(before.exitTime)) / 60_000 }];
    }),
  );
}

/** The trading figures of `trades`, whose sessions are `days`: the pace is the last session's against the usual. */
function tradingFigures(trades, days) {
  const after = reentries(trades);
  const usualSize = average(trades.map((trade) => trade.quantity));
  const sizeAfter = average(after.map((entry) => entry.trade.quantity));
  const lossHold = average(trades.filter((trade) => trade.netPnl < 0).map((trade) => trade.holdSeconds));
  const winHold = average(trades.filter((trade) => trade.netPnl > 0).map((trade) => trade.holdSeconds));
  const lastDay = days.at(-1)[1].length;
  return {
    tiltTrips: after.filter((entry) => entry.waitMin < RUSHED_MIN).length,
    ...(sizeAfter !== null && { sizeEscalation: round1(sizeAfter / usualSize) }),
    ...(lossHold !== null && winHold && { dispositionRatio: round1(lossHold / winHold) }),
    overtradeRatio: round1(lastDay / (trades.length / days.length)),
  };
}

/** A lock's reason that is no broken rule: the allowed hours, or the trader's own stop. */
const NOT_A_RULE = /schedule|trading hours|manual|panic/i;

/** The days (YYYY-MM-DD, UTC) on which a lock of a broken rule began, from the relays the cloud took. */
export function ruleBreakDays(lockRelays = []) {
  return new Set(lockRelays.filter((relay) => !NOT_A_RULE.test(relay.reason ?? '')).map((relay) => dayOf(relay.began)));
}

/**
 * The days from `from` to `to` that were traded or locked by a broken rule, oldest first, each
 * with whether a rule was broken.
 */
function breakRecord(trades, breakDays, from, to) {
  const traded = new Map(sessions(between(trades, from, to)));
  const locked = [...breakDays].filter((date) => date >= from && date <= to);
  return [...new Set([...traded.keys(), ...locked])].sort().map((date) => ({
    date,
    broke: breakDays.has(date) || (traded.get(date) ?? []).some(broken),
  }));
}

/** The discipline figures of the window that ends on `day`, or null when it holds no trade. */
export function disciplineMetrics(trades, breakDays = new Set(), day = today()) {
  const recent = between(trades, dayBefore(day, WINDOW_DAYS - 1), day);
  if (!recent.length) return null;
  const days = sessions(recent);
  const record = breakRecord(trades, breakDays, dayBefore(day, WINDOW_DAYS - 1), day)
    .map(({ date, broke }) => ({ date, breaches: broke ? 1 : 0, manualBlocks: 0 }));
  const lastBreak = record.findLastIndex((entry) => entry.breaches > 0);
  return {
    disciplineStreakDays: record.length - 1 - lastBreak,
    windowDays: WINDOW_DAYS,
    breachLocks: sum(record.map((entry) => entry.breaches)),
    manualBlocks: 0,
    trading: tradingFigures(recent, days),
    days: record,
  };
}

const dollars = (amount) => `${amount < 0 ? '−' : '+'}$${Math.abs(Math.round(amount)).toLocaleString('en-US')}`;

/** What the day's trades show, in the day's own figures: no claim about a loss the day did not have. */
function verdict(list, broke) {
  const waits = reentries(list).map((entry) => entry.waitMin);
  const rushed = waits.filter((wait) => wait < RUSHED_MIN).length;
  const result = `${list.length} ${list.length === 1 ? 'trade' : 'trades'} closed at ${dollars(sum(list.map((trade) => trade.netPnl)))}.`;
  if (broke) return `${result} A rule was broken: the lock held the rest of the day.`;
  if (rushed) return `${result} You went back in within ${RUSHED_MIN} minutes of a loss ${rushed === 1 ? 'once' : `${rushed} times`}; a cooldown would slow that down.`;
  if (!list.some((trade) => trade.netPnl < 0)) return `${result} No trade lost.`;
  if (!waits.length) return `${result} You stopped trading after your loss.`;
  return `${result} You waited ${Math.floor(Math.min(...waits))} minutes or more after each loss.`;
}

/** One analysis per traded day, newest first, each with the figures as they stood that day. */
export function dailyInsights(trades, breakDays = new Set()) {
  return sessions(trades)
    .reverse()
    .map(([date, list]) => ({
      date,
      insight: verdict(list, breakDays.has(date) || list.some(broken)),
      metrics: disciplineMetrics(trades, breakDays, date),
    }));
}

const BUCKETS = [
  { label: `Under ${RUSHED_MIN} min`, holds: (wait) => wait < RUSHED_MIN },
  { label: `${RUSHED_MIN}–${CALM_MIN} min`, holds: (wait) => wait >= RUSHED_MIN && wait < CALM_MIN },
  { label: `${CALM_MIN} min or more`, holds: (wait) => wait >= CALM_MIN },
];

/** How the trader went back in after losing trades in the last 30 days, or null without a re-entry. */
export function lossReaction(trades, day = today()) {
  const recent = reentries(between(trades, dayBefore(day, RECENT_DAYS - 1), day));
  if (!recent.length) return null;
  const before = reentries(between(trades, dayBefore(day, 2 * RECENT_DAYS - 1), dayBefore(day, RECENT_DAYS)));
  const pnlWhere = (holds) => average(recent.filter((entry) => holds(entry.waitMin)).map((entry) => points(entry.trade)));
  return {
    medianWaitMin: median(recent.map((entry) => entry.waitMin)),
    prevMedianWaitMin: median(before.map((entry) => entry.waitMin)),
    under5AvgPnl: pnlWhere(BUCKETS[0].holds),
    over15AvgPnl: pnlWhere(BUCKETS[2].holds),
    buckets: BUCKETS.map(({ label, holds }) => ({ label, avgPnl: pnlWhere(holds), count: recent.filter((entry) => holds(entry.waitMin)).length })).filter(
      (bucket) => bucket.count > 0,
    ),
    reentries: recent.map((entry) => ({ waitMin: round1(entry.waitMin), pnl: points(entry.trade) })),
  };
}

/** The behaviours that cost money in the last 30 days, each with the trades it stands for. */
function costlyBehaviours(recent, maxTrades) {
  return [
    {
      label: `Re-entering within ${RUSHED_MIN} minutes of a loss`,
      behavior: 'revenge_reentry',
      suggestedRuleId: 'cooldown',
      trades: reentries(recent).filter((entry) => entry.waitMin < RUSHED_MIN).map((entry) => entry.trade),
    },
    {
      label: `Trades beyond the ${maxTrades}th of a day`,
      behavior: 'overtrading_days',
      suggestedRuleId: 'max_trades',
      trades: sessions(recent).flatMap(([, list]) => list.slice(maxTrades)),
    },
  ];
}

/** The behavioural cost report of the last 30 days, or null when they hold no trade. */
export function costReport(trades, day = today()) {
  const recent = between(trades, dayBefore(day, RECENT_DAYS - 1), day);
  if (!recent.length) return null;
  const totalNetPnl = cents(sum(recent.map((trade) => trade.netPnl)));
  const findings = costlyBehaviours(recent, 6).flatMap(({ trades: costly, ...finding }) => {
    const dollarCost = cents(sum(costly.map((trade) => trade.netPnl)));
    if (dollarCost >= 0) return [];
    const others = recent.filter((trade) => !costly.includes(trade));
    return [{
      ...finding,
      dollarCost,
      occurrences: costly.length,
      confidence: costly.length >= 5 ? 'medium' : 'low',
      counterfactualPnl: cents(totalNetPnl - dollarCost),
      baselineComparison: {
        inBucketAvg: cents(average(costly.map((trade) => trade.netPnl))),
        normalAvg: cents(average(others.map((trade) => trade.netPnl))),
      },
    }];
  });
  return { tradeCount: recent.length, totalNetPnl, findings };
}

/** The patterns found in the last 30 days; `acknowledged` lists the ids the trader has seen. */
export function behaviourPatterns(trades, acknowledged, day = today()) {
  const rushed = reentries(between(trades, dayBefore(day, RECENT_DAYS - 1), day)).filter((entry) => entry.waitMin < RUSHED_MIN);
  if (!rushed.length) return [];
  const id = 'quick-reentry-after-loss';
  return [{ id, pattern_type: 'quick_reentry_after_loss', detected_at: rushed.at(-1).trade.entryTime, acknowledged: acknowledged.includes(id) }];
}

/** The trades that a daily loss limit and a trade cap would have kept the trader out of, day by day. */
function stoppedBy(rules, list) {
  const limit = rules.find((rule) => rule.id === 'max_daily_loss')?.value;
  const cap = rules.find((rule) => rule.id === 'max_trades')?.value;
  let result = 0;
  const stopAt = list.findIndex((trade, index) => {
    if (cap && index >= cap) return true;
    const reached = limit && result <= -limit;
    result += trade.netPnl;
    return reached;
  });
  return stopAt < 0 ? [] : list.slice(stopAt);
}

/**
 * A rule test: the trades closed from `from` up to (not including) `to`, replayed day by day with
 * `rules` (a daily loss limit and a trade cap), beside what they made.
 */
export function ruleTest(trades, rules, from, to, id) {
  const days = sessions(trades.filter((trade) => dayOf(trade.exitTime) >= from && dayOf(trade.exitTime) < to));
  const actualCurve = [];
  const disciplinedCurve = [];
  let [actual, disciplined, changed] = [0, 0, 0];
  for (const [, list] of days) {
    const stopped = stoppedBy(rules, list);
    if (stopped.length) changed += 1;
    for (const trade of list) {
      actual += trade.netPnl;
      if (!stopped.includes(trade)) disciplined += trade.netPnl;
      actualCurve.push({ pnl: cents(actual) });
      disciplinedCurve.push({ pnl: cents(disciplined) });
    }
  }
  const groups = days.length
    ? [{
        currency: 'USD',
        actualPnl: cents(actual),
        disciplinedPnl: cents(disciplined),
        estimatedImpact: cents(disciplined - actual),
        actualCurve,
        disciplinedCurve,
        evidence: { eligibleTrades: actualCurve.length, sessions: days.length, triggerOpportunities: changed },
        confidence: changed >= 3 ? 'medium' : 'low',
      }]
    : [];
  return { id, result: { rules: rules.map((rule) => ({ id: rule.id, value: rule.value })), groups } };
}

/** One challenge attempt over the days' results in turn, with the challenge's rules. */
function challengeAttempt(dayResults, rules) {
  let [balance, peak] = [0, 0];
  for (const [index, result] of dayResults.entries()) {
    if (result <= -rules.dailyLossLimit) return { state: 'failed', reason: 'A day lost more than the daily loss limit.' };
    balance += result;
    if (peak - balance >= rules.drawdownAmount) return { state: 'failed', reason: 'The loss line was reached.' };
    peak = Math.max(peak, balance);
    if (balance >= rules.profitTarget && index + 1 >= rules.minimumDays) return { state: 'passed', reason: '' };
  }
  return { state: 'open', reason: '' };
}

/** A challenge check: an attempt started on each trading day, run over that day and the days after it. */
export function challengeCheck(trades, rules, id) {
  const dayResults = sessions(trades).map(([, list]) => sum(list.map((trade) => trade.netPnl)));
  const runs = dayResults.map((_, start) => challengeAttempt(dayResults.slice(start), rules));
  return {
    id,
    result: {
      historical: { passes: runs.filter((run) => run.state === 'passed').length, attempts: runs.length, runs },
      future: null,
      evidence: { eligibleTrades: trades.length, tradingDays: dayResults.length },
      recommendations: [{ id: 'max_daily_loss', value: Math.round(rules.dailyLossLimit / 2), why: "Half the challenge's daily limit leaves room for a second bad day." }],
      planComparison: null,
    },
  };
}

/** The monthly protection report of `month` (YYYY-MM), with the rules in force replayed on its trades. */
export function monthlyReport(trades, month, rules, id, breakDays = new Set()) {
  const lastDay = new Date(Date.UTC(Number(month.slice(0, 4)), Number(month.slice(5, 7)), 0)).toISOString().slice(0, 10);
  const days = breakRecord(trades, breakDays, `${month}-01`, lastDay);
  const clean = days.filter((day) => !day.broke).length;
  const traded = sessions(trades.filter((trade) => trade.exitTime.startsWith(month)));
  const saved = traded.map(([, list]) => -sum(stoppedBy(rules, list).map((trade) => trade.netPnl))).filter((amount) => amount > 0);
  const protectedAmount = sum(saved);
  return {
    id,
    month,
    facts: { ruleLocks: days.length - clean, selfStops: 0, rulesHeldSessions: clean, blockedAccessAttempts: 0 },
    percentages: { cleanSessionRate: days.length ? Math.round((clean / days.length) * 100) : null, cleanSessions: clean, tradingSessions: days.length },
    estimates: protectedAmount > 0
      ? [{
          currency: 'USD',
          low: Math.round(protectedAmount * 0.6),
          high: Math.round(protectedAmount),
          method: 'Your closed trades replayed with your daily loss limit and trade cap.',
          limitations: 'How you would have traded after a stop.',
          evidenceCount: saved.length,
        }]
      : [],
    period: { start: `${month}-01`, end: lastDay < today() ? lastDay : today() },
    disclosure: 'Past results and estimates are not promises.',
    rules: rules.map((rule) => ({ id: rule.id, value: rule.value })),
  };
}

/** The trades' broker accounts, as the insights view names its sources. */
export function tradeSources(trades) {
  const accounts = new Map(trades.map((trade) => [`${trade.broker}\n${trade.account}`, trade]));
  return [...accounts.values()].map((trade) => ({ broker: trade.broker, account: trade.account, label: trade.account, status: 'fresh' }));
}

/** What the history import and the rule lab count of the trades. */
export function historySummary(trades) {
  const times = trades.map((trade) => trade.exitTime).sort();
  return { eligibleTrades: trades.length, sessions: sessions(trades).length, firstTradeAt: times[0] ?? null, lastTradeAt: times.at(-1) ?? null };
}
