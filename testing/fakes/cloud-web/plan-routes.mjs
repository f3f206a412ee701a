// The rule lab's history import and protection plan, as the setup wizard walks through them:
// there is no import until one is started; it reads the service's broker logins
// (`deviceConnections`) and the closed trades (`trades`) and is complete at once, too few trades to
// learn from; a plan job finishes at once with a starter plan for the account asked for, and a
// report job with the monthly report of the trades; saving a plan bumps its version, and its
// review becomes a plan review the rules page opens.
import { historySummary, monthlyReport, ruleBreakDays } from './trade-analysis.mjs';

const CURRENCY = 'USD';
/** The limits of the starter plan: a trader with no history starts from these and can change each one. */
const STARTER_RULES = [
  { id: 'max_daily_loss', value: 500, reason: 'A daily loss you decide on while you are calm.' },
  { id: 'max_trades', value: 6, reason: 'A cap on how many trades you take in a day.' },
];

export function planState() {
  return { importStarted: false, plans: {}, planJobs: {} };
}

/** The service closes positions on a Tradovate login ("hard"); other brokers are only watched. */
function sources(state) {
  return state.deviceConnections.map((login) => {
    const broker = login.broker ?? 'tradovate';
    return {
      broker,
      label: login.login,
      account: login.login,
      currency: CURRENCY,
      connected: true,
      enforcementMode: broker === 'tradovate' ? 'hard' : 'observe',
      eligibleTrades: state.trades.length,
    };
  });
}

function historyImport(state) {
  const { eligibleTrades, sessions, firstTradeAt, lastTradeAt } = historySummary(state.trades);
  return {
    status: 'completed',
    progress: {
      checkedAt: new Date().toISOString(),
      sources: sources(state),
      currencies: eligibleTrades ? [{ currency: CURRENCY, eligibleTrades }] : [],
      eligibleTrades,
      sessions,
      ineligibleRows: 0,
      firstTradeAt,
      lastTradeAt,
      evidence: 'insufficient',
      missingSources: [],
    },
  };
}

function starterPlan(id, scope, trades) {
  const ruleScope = { ...scope, currency: scope.currency ?? CURRENCY, enforcementMode: (scope.broker ?? 'tradovate') === 'tradovate' ? 'hard' : 'observe' };
  return {
    id,
    version: 1,
    kind: 'starter',
    title: 'Your starting plan',
    message: trades.length
      ? 'There are too few closed trades to learn from yet, so this plan starts from common limits.'
      : 'There are no closed trades to learn from yet, so this plan starts from common limits.',
    scope: ruleScope,
    period: { from: null, to: null },
    weaknesses: [],
    rules: STARTER_RULES.map((rule) => ({ ...rule, scope: ruleScope, breachAction: 'wait_until_flat' })),
  };
}

/** A plan job's result: the starter plan for the account asked for. */
function planJob(state, id, scope) {
  state.plans[id] = starterPlan(id, scope ?? {}, state.trades);
  return id;
}

/** A report job's result: the month's report, with the rules of the latest plan replayed. */
function reportJob(state, id, month) {
  const rules = Object.values(state.plans).at(-1)?.rules ?? [];
  state.reports[id] = monthlyReport(state.trades, month, rules, id, ruleBreakDays(state.lockRelays));
  return id;
}

const ok = (data) => [200, { success: true, data }];
const missing = () => [404, { success: false, message: 'not found' }];

/** The handler for a history or plan request, or null. */
export function planRoute(method, path) {
  const key = `${method} ${path}`;
  if (key === 'POST /rule-lab/imports') {
    return ({ state }) => {
      state.importStarted = true;
      return ok(historyImport(state));
    };
  }
  if (key === 'GET /rule-lab/imports/current' || key === 'POST /rule-lab/imports/refresh') {
    return ({ state }) => (state.importStarted ? ok(historyImport(state)) : missing());
  }
  if (key === 'GET /rule-lab/capabilities') {
    return ({ state }) => {
      const { eligibleTrades, lastTradeAt } = historySummary(state.trades);
      return ok({ sources: sources(state), supportedRules: STARTER_RULES.map((rule) => rule.id), eligibleTrades, ineligibleTrades: 0, ...(lastTradeAt && { lastTradeAt }) });
    };
  }
  if (key === 'GET /rule-lab/plans/latest') {
    return ({ state }) => {
      const latest = Object.values(state.plans).at(-1);
      return latest ? ok(latest) : missing();
    };
  }
  if (key === 'POST /rule-lab/jobs') {
    return ({ state, body }) => {
      const serial = Object.keys(state.planJobs).length + 1;
      const resultId = body?.kind === 'report' ? reportJob(state, `report-${serial}`, body.input?.month) : planJob(state, `plan-${serial}`, body?.input?.scope);
      state.planJobs[`job-${serial}`] = { id: `job-${serial}`, status: 'completed', resultId };
      return ok({ id: `job-${serial}` });
    };
  }
  let match = /^\/rule-lab\/jobs\/([^/]+)$/.exec(path);
  if (match && method === 'GET') return ({ state }) => (state.planJobs[decodeURIComponent(match[1])] ? ok(state.planJobs[decodeURIComponent(match[1])]) : missing());
  match = /^\/rule-lab\/plans\/([^/]+)(\/review)?$/.exec(path);
  if (!match) return null;
  const id = decodeURIComponent(match[1]);
  if (method === 'GET' && !match[2]) return ({ state }) => (state.plans[id] ? ok(state.plans[id]) : missing());
  if (method === 'PUT' && !match[2]) {
    return ({ state, body }) => {
      const plan = state.plans[id];
      if (!plan) return missing();
      if (body?.version !== plan.version) return [409, { success: false, message: 'a newer version exists' }];
      const rules = (body.rules ?? []).map((rule) => ({ ...plan.rules.find((known) => known.id === rule.id), ...rule }));
      state.plans[id] = { ...plan, version: plan.version + 1, rules };
      return ok(state.plans[id]);
    };
  }
  if (method === 'POST' && match[2]) {
    return ({ state }) => {
      const plan = state.plans[id];
      if (!plan) return missing();
      const review = { id: `review-${id}`, proposal: { scope: plan.scope, rules: plan.rules } };
      state.planReviews[review.id] = review;
      return ok({ id: review.id });
    };
  }
  return null;
}
