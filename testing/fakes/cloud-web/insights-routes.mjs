// The insights page's routes, answered from the closed-trade history (`trades`) through
// trade-analysis.mjs: the view by scope, the daily analyses, the loss reaction, the cost report,
// the patterns and their acknowledgement, the monthly reports its jobs made, the rule lab's rule
// tests and their reviews, its challenge checks, and its proposals, challenge template and badges. Kept apart from server.mjs, which merges the state in
// and asks insightsRoute for a handler.
import {
  behaviourPatterns,
  challengeCheck,
  costReport,
  dailyInsights,
  disciplineMetrics,
  inScope,
  lossReaction,
  ruleBreakDays,
  ruleTest,
  tradeSources,
} from './trade-analysis.mjs';

/** `lockRelays`: the locks the service relayed ({group, reason, began}), whose rule breaks the figures count. */
export const INSIGHTS_STATE_KEYS = ['lockRelays'];

export function insightsState() {
  return { acknowledgedPatterns: [], reports: {}, ruleTests: {}, challengeRuns: 0, lockRelays: [] };
}

/** A prop firm's evaluation, as the challenge check offers it. */
const CHALLENGE_TEMPLATE = {
  id: 'evaluation-50k',
  version: '2026.4',
  name: '50K evaluation',
  rules: {
    startingBalance: 50000,
    profitTarget: 3000,
    drawdownAmount: 2000,
    drawdownType: 'end_of_day',
    dailyLossLimit: 1000,
    consistencyPercent: 50,
    minimumDays: 5,
    fees: 150,
    timezone: 'America/New_York',
    templateVersion: '2026.4',
  },
};

const ok = (data) => [200, { success: true, data }];

function view(state, query) {
  const scope = { broker: query.get('broker') ?? undefined, account: query.get('account') ?? undefined };
  const trades = inScope(state.trades, scope);
  const sources = tradeSources(state.trades);
  return ok({
    sources,
    freshness: { complete: true, staleSources: 0, checkedAt: new Date().toISOString() },
    patterns: behaviourPatterns(trades, state.acknowledgedPatterns),
    lossReaction: lossReaction(trades),
    history: dailyInsights(trades, ruleBreakDays(state.lockRelays)),
    metrics: disciplineMetrics(trades, ruleBreakDays(state.lockRelays)),
  });
}

/** Today's analysis, made on request: today's trades, or the latest day's figures when none closed yet. */
function analyseToday(state) {
  const today = new Date().toISOString().slice(0, 10);
  const breakDays = ruleBreakDays(state.lockRelays);
  const latest = dailyInsights(state.trades, breakDays)[0];
  if (latest?.date === today) return ok(latest);
  return ok({ date: today, insight: 'No trades closed yet today.', metrics: disciplineMetrics(state.trades, breakDays, today) });
}

/**
 * A rule test of the scope's broker. The capability sources name the service's logins, which the
 * trades (named by account) do not, so the run replays every trade of that broker.
 */
function startRuleTest(state, body) {
  const id = `run-${Object.keys(state.ruleTests).length + 1}`;
  const rules = body?.rules ?? [];
  const scope = body?.scope ?? {};
  state.ruleTests[id] = { rules, scope };
  return ok(ruleTest(inScope(state.trades, { broker: scope.broker }), rules, scope.from ?? '', scope.to ?? '', id));
}

/** A challenge check of the template's rules or the edited ones, on the scope's broker's trades (as a rule test). */
function checkChallenge(state, body) {
  const rules = body?.custom ?? (body?.templateId === CHALLENGE_TEMPLATE.id ? CHALLENGE_TEMPLATE.rules : null);
  if (!rules) return [404, { success: false, message: 'no such challenge template' }];
  state.challengeRuns += 1;
  return ok(challengeCheck(inScope(state.trades, { broker: body.scope?.broker }), rules, `challenge-${state.challengeRuns}`));
}

/** A rule review of a tested rule, which the rules page opens. */
function reviewTestedRule(state, runId, ruleId) {
  const run = state.ruleTests[runId];
  const rule = run?.rules.find((tested) => tested.id === ruleId);
  if (!rule) return [404, { success: false, message: 'no such rule test' }];
  const id = `review-${runId}`;
  state.ruleReviews[id] = { id, proposal: { rule, scope: { broker: run.scope.broker, account: run.scope.account } } };
  return ok({ id });
}

const routes = {
  'GET /insights/view': ({ state, query }) => view(state, query),
  'GET /insights/daily': ({ state }) => ok(dailyInsights(state.trades, ruleBreakDays(state.lockRelays))),
  'POST /insights/daily': ({ state }) => analyseToday(state),
  'GET /insights/loss-reaction': ({ state }) => ok(lossReaction(state.trades)),
  'GET /ai/behavioral-cost': ({ state }) => ok(costReport(state.trades)),
  'GET /rule-lab/recommendations': () => ok({ items: [], changesAllowed: true }),
  'POST /rule-lab/recommendations/refresh': () => [200, { success: true }],
  'GET /rule-lab/challenges/templates': () => ok([CHALLENGE_TEMPLATE]),
  'GET /gamification/badges': () => ok([]),
  'POST /rule-lab/runs': ({ state, body }) => startRuleTest(state, body),
  'POST /rule-lab/challenges/runs': ({ state, body }) => checkChallenge(state, body),
};

/** The handler of an insights request, or null when the request is not one. */
export function insightsRoute(method, path) {
  const route = routes[`${method} ${path}`];
  if (route) return route;
  let match = /^\/insights\/patterns\/([^/]+)\/acknowledge$/.exec(path);
  if (match && method === 'POST') {
    return ({ state }) => {
      state.acknowledgedPatterns.push(decodeURIComponent(match[1]));
      return [200, { success: true, data: {} }];
    };
  }
  match = /^\/rule-lab\/runs\/([^/]+)\/recommendations\/([^/]+)\/review$/.exec(path);
  if (match && method === 'POST') return ({ state }) => reviewTestedRule(state, decodeURIComponent(match[1]), decodeURIComponent(match[2]));
  match = /^\/rule-lab\/reports\/([^/]+)$/.exec(path);
  if (match && method === 'GET') {
    return ({ state }) => {
      const report = state.reports[decodeURIComponent(match[1])];
      return report ? ok(report) : [404, { success: false, message: 'no such report' }];
    };
  }
  return null;
}
