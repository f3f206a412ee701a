#!/usr/bin/env node
// Fake of the cloud's account and protection APIs for the front end's end-to-end tests.
// Listens on 127.0.0.1 (port from --port, default a free one) and prints {"port": N} once
// ready. Answers are scripted through /__control; every API request is logged.
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';

const API = '/api/v1';
const TOKEN_LIFETIME_S = 7 * 24 * 3600;
/** Endpoints that take no bearer token. */
const OPEN_PATHS = new Set(['/auth/login', '/auth/register', '/auth/refresh', '/auth/verify-email', '/auth/resend-code',
  '/auth/forgot-password', '/auth/verify-password-reset-code', '/auth/reset-password']);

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

const userById = (id) => [...state.users.values()].find((user) => user.record.user_id === id)?.record;

function send(res, status, body) {
  if (body === undefined) {
    res.writeHead(status).end();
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
    state.deviceRules = { rules: body.rules, pending: null, version: state.deviceRules.version + 1 };
    return [200, { data: { version: state.deviceRules.version, deferred: [], effective_at: null } }];
  },
};

/** Test control: scripted answers, revoked tokens, the request log, and the documents to serve. */
const control = {
  'GET /requests': () => [200, state.log],
  'POST /reset': () => {
    state = initialState();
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
    for (const key of ['lock', 'connections', 'deviceConnections', 'onboarding', 'deviceRules']) {
      if (key in body) state[key] = body[key];
    }
    return [200, {}];
  },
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
  if (!OPEN_PATHS.has(path) && !userId) return respond(401, { message: 'Unauthorized' });
  const handler = routes[`${req.method} ${path}`];
  if (!handler) return respond(404, { message: `no fake for ${req.method} ${path}` });
  return respond(...handler({ body, userId }));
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
