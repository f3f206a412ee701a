#!/usr/bin/env node
// Fake of the cloud's account and protection APIs for the front end's end-to-end tests.
// Listens on 127.0.0.1 (port from --port, default a free one) and prints {"port": N} once
// ready. Answers are scripted through /__control; every API request is logged.
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { brokerRoute } from './broker-routes.mjs';
import { planRoute, planState } from './plan-routes.mjs';
import { resetScreenAnswers, screenAnswersControl, standingAnswer } from './screen-answers.mjs';
import { JOURNAL_STATE_KEYS, journalRoute, journalState } from './journal-routes.mjs';
import { PARTNER_STATE_KEYS, partnerRoute, partnerState } from './partner-routes.mjs';
import { INSIGHTS_STATE_KEYS, insightsRoute, insightsState } from './insights-routes.mjs';

const API = '/api/v1';
const TOKEN_LIFETIME_S = 7 * 24 * 3600;
/** Endpoints that take no bearer token. */
const OPEN_PATHS = new Set(['/auth/login', '/auth/register', '/auth/refresh', '/auth/verify-email', '/auth/resend-code',
  '/auth/forgot-password', '/auth/verify-password-reset-code', '/auth/reset-password', '/phone/validate']);

function initialState() {
  return {
    users: new Map([['trader@example.com', { password: 'correct-horse', record: { user_id: 'u-1', email: 'trader@example.com', name: 'Test Trader' } }]]),
    accessTokens: new Map(),
    refreshTokens: new Map(),
    log: [],
    scripts: [],
    lock: { locked: false, groupLocks: [] },
    connections: [],
    deviceConnections: [],
    onboarding: { status: 'completed', currentStep: 9, completedSteps: [1, 2, 3, 4, 5, 6, 7, 8, 9] },
    deviceRules: { rules: null, pending: null, version: 0 },
    appeal: { messages: [], grantsRemaining: null, supportPhone: null },
    ruleReviews: {},
    planReviews: {},
    ...planState(),
    ...journalState(),
    ...partnerState(),
    ...insightsState(),
  };
}
let state = initialState();

const base64url = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');

function issueTokens(userId) {
  const claims = { sub: userId, exp: Math.floor(Date.now() / 1000) + TOKEN_LIFETIME_S, jti: randomBytes(6).toString('hex') };
  const access = `${base64url({ alg: 'HS256', typ: 'JWT' })}.${base64url(claims)}.fake-signature`;
  const refresh = `refresh-${randomBytes(12).toString('hex')}`;
  state.accessTokens.set(access, userId);
  state.refreshTokens.set(refresh, userId);
  return { access, refresh };
}

/** Limits where a smaller number is the stricter one; psi_below and cooldown_minutes are the other way. */
const SMALLER_IS_STRICTER = ['loss_limit', 'profit_target', 'max_trades', 'max_contracts', 'max_contracts_symbol',
  'max_open_positions', 'weekly_loss_limit', 'weekly_profit_target', 'max_consecutive_losses'];
const LARGER_IS_STRICTER = ['psi_below', 'cooldown_minutes'];

/** The limit members a new rule set loosens against the one in force (time windows are not compared). */
function loosenedMembers(current, next) {
  if (!current) return [];
  const isLimit = (value) => typeof value === 'number' && value > 0;
  const looser = (member, larger) => {
    if (!isLimit(current[member])) return false;
    if (!isLimit(next[member])) return true;
    return larger ? next[member] < current[member] : next[member] > current[member];
  };
  return [...SMALLER_IS_STRICTER.filter((m) => looser(m, false)), ...LARGER_IS_STRICTER.filter((m) => looser(m, true))];
}

/** The next 17:00 in New York, close enough for a fake: today's or tomorrow's date there at 21:00 UTC. */
function nextResetIso() {
  const date = new Date();
  date.setUTCHours(21, 0, 0, 0);
  if (date.getTime() <= Date.now()) date.setUTCDate(date.getUTCDate() + 1);
  return date.toISOString();
}

const userById = (id) => [...state.users.values()].find((user) => user.record.user_id === id)?.record;

function send(res, status, body) {
  if (body === undefined) {
    res.writeHead(status).end();
  } else if (Buffer.isBuffer(body)) {
    res.writeHead(status, { 'Content-Type': 'application/octet-stream' }).end(body);
  } else if (typeof body === 'string') {
    res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' }).end(body);
  } else {
    res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(body));
  }
}

function takeScript(method, path) {
  const index = state.scripts.findIndex((script) => script.method === method && script.path === path);
  if (index < 0) return null;
  const script = state.scripts[index];
  if (--script.times <= 0) state.scripts.splice(index, 1);
  return script;
}

function bearerUser(req) {
  const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
  return match ? state.accessTokens.get(match[1]) : undefined;
}

/** The fake's API: one handler per method and path, given the parsed body and the signed-in user. */
const routes = {
  'POST /auth/login': ({ body }) => {
    const user = state.users.get(body?.email);
    if (!user || user.password !== body?.password) return [401, 'Invalid email or password.'];
    const { access, refresh } = issueTokens(user.record.user_id);
    return [200, { access_token: access, refresh_token: refresh, user: user.record }];
  },
  'POST /auth/refresh': ({ body }) => {
    const userId = state.refreshTokens.get(body?.refresh_token);
    if (!userId) return [401, { message: 'Session expired' }];
    const { access } = issueTokens(userId);
    return [200, { access_token: access }];
  },
  'GET /auth/me': ({ userId }) => [200, userById(userId)],
  'POST /auth/logout': () => [200, {}],
  'GET /lock': () => [200, { data: state.lock }],
  'POST /lock': ({ body }) => [200, { data: { ...state.lock, locked: true, reason: body?.reason } }],
  'GET /connections': () => [200, state.connections],
  'GET /device-connections': () => [200, { data: { connections: state.deviceConnections } }],
  'GET /settings/onboarding-progress': () => [200, { value: state.onboarding }],
  'PUT /settings/onboarding-progress': ({ body }) => {
    state.onboarding = body?.value ?? null;
    return [200, { value: state.onboarding }];
  },
  'GET /device-rules': () => [200, { data: state.deviceRules }],
  'PUT /device-rules': ({ body }) => {
    if (body?.base_version !== state.deviceRules.version) return [409, { message: 'stale version' }];
    const version = state.deviceRules.version + 1;
    const deferred = loosenedMembers(state.deviceRules.rules, body.rules);
    if (deferred.length === 0) {
      state.deviceRules = { rules: body.rules, pending: null, version };
      return [200, { data: { version, deferred: [], effective_at: null } }];
    }
    // A loosening waits for the next reset; today's stricter rules stay in force.
    const effectiveAt = nextResetIso();
    state.deviceRules = { rules: state.deviceRules.rules, pending: { rules: body.rules, effective_at: effectiveAt }, version };
    return [200, { data: { version, deferred, effective_at: effectiveAt } }];
  },
  'GET /lock/appeal': () => [200, { data: state.appeal }],
  'POST /lock/appeal': ({ body }) => {
    state.appeal.messages.push({ role: 'user', content: body?.message ?? '' });
    const reply = 'The lock stays until it releases on schedule.';
    state.appeal.messages.push({ role: 'assistant', content: reply });
    return [200, { data: { reply, grantsRemaining: state.appeal.grantsRemaining, supportPhone: state.appeal.supportPhone, unlocked: false } }];
  },
  'POST /coach/chat': ({ body }) => {
    const count = Array.isArray(body?.messages) ? body.messages.length : 0;
    return [200, { data: { reply: count === 0 ? 'I am here. What happened?' : 'Take a breath; the lock is doing its job.' } }];
  },
  'POST /rule-lab/reports/access-attempts/episodes': () => [200, { success: true, data: {} }],
};

/** Rule and plan reviews by id, as the rule lab serves them; their adoptions are logged like any request. */
function reviewRoute(method, path) {
  const match = /^\/rule-lab\/(reviews|plan-reviews)\/([^/]+)(\/adopt)?$/.exec(path);
  if (!match) return null;
  const [, kind, id, adopt] = match;
  const records = kind === 'reviews' ? state.ruleReviews : state.planReviews;
  const record = records[decodeURIComponent(id)];
  if (!record) return () => [404, { success: false, message: 'no such review' }];
  if (method === 'GET' && !adopt) return () => [200, { success: true, data: record }];
  if (method === 'POST' && adopt) return ({ body }) => [200, { success: true, data: { ...record, adoptedVersion: body?.canonicalVersion } }];
  return null;
}

/** Test control: scripted answers, revoked tokens, the request log, and the documents to serve. */
const control = {
  'GET /requests': () => [200, state.log],
  'POST /reset': () => {
    state = initialState();
    resetScreenAnswers();
    return [200, {}];
  },
  'POST /clear-log': () => {
    state.log = [];
    return [200, {}];
  },
  'POST /script': ({ body }) => {
    state.scripts.push({ times: 1, ...body });
    return [200, {}];
  },
  'POST /revoke-access-tokens': () => {
    state.accessTokens.clear();
    return [200, {}];
  },
  'POST /state': ({ body }) => {
    for (const key of ['lock', 'connections', 'deviceConnections', 'onboarding', 'deviceRules', 'appeal', 'ruleReviews', 'planReviews',
      ...JOURNAL_STATE_KEYS, ...PARTNER_STATE_KEYS, ...INSIGHTS_STATE_KEYS]) {
      if (key in body) state[key] = body[key];
    }
    return [200, {}];
  },
  ...screenAnswersControl,
};

async function readBody(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString('utf8');
  if (text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

async function handle(req, res) {
  res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
  res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type');
  res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE, OPTIONS');
  if (req.method === 'OPTIONS') return send(res, 204);

  const url = new URL(req.url, 'http://127.0.0.1');
  const body = await readBody(req);
  if (url.pathname.startsWith('/__control/')) {
    const handler = control[`${req.method} ${url.pathname.slice('/__control'.length)}`];
    return handler ? send(res, ...handler({ body })) : send(res, 404, 'no such control');
  }
  if (!url.pathname.startsWith(`${API}/`)) return send(res, 404, 'not found');

  const path = url.pathname.slice(API.length);
  const entry = { method: req.method, path, query: url.search, authorization: req.headers.authorization ?? null, body: body ?? null };
  state.log.push(entry);
  const respond = (status, answer) => {
    entry.status = status;
    send(res, status, answer);
  };

  const script = takeScript(req.method, path);
  if (script) return respond(script.status, script.body);
  const userId = bearerUser(req);
  // A shared protection link opens for anyone, signed in or not.
  const open = OPEN_PATHS.has(path) || (req.method === 'GET' && path.startsWith('/protection-shares/'));
  if (!open && !userId) return respond(401, { message: 'Unauthorized' });
  const standing = standingAnswer(req.method, path, url.search);
  if (standing) return standing({ req, res, entry, respond });
  const handler =
    routes[`${req.method} ${path}`] ??
    reviewRoute(req.method, path) ??
    planRoute(req.method, path) ??
    brokerRoute(req.method, path) ??
    partnerRoute(req.method, path) ??
    insightsRoute(req.method, path) ??
    journalRoute(req.method, path, url.search);
  if (!handler) {
    entry.unrouted = true;
    return respond(404, { message: `no fake for ${req.method} ${path}` });
  }
  return respond(...handler({ body, userId, state, query: url.searchParams }));
}

const portArg = process.argv.indexOf('--port');
const port = portArg > 0 ? Number(process.argv[portArg + 1]) : 0;
const server = createServer((req, res) => {
  handle(req, res).catch((error) => send(res, 500, String(error)));
});
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port })}\n`);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
