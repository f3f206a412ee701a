// Broker connection routes of the fake cloud: token and SnapTrade connections, the one-time
// browser relay, removal, lock-group scope and account blocks, all over the state's
// `connections` (the cloud's records) and `deviceConnections` (the service's logins).
import { randomBytes } from 'node:crypto';

const isConnected = (record) => record.is_connected === true;

/** The SnapTrade status entry of a record: its institution is the title's broker part. */
function snapTradeStatus(record) {
  return {
    connected: isConnected(record),
    institution: String(record.name ?? '').replace(/\s+\S*\d\S*$/, ''),
    accountNumber: record.account_number,
    credentialId: record.credential_id,
  };
}

/** A new cloud record for a token connection, numbered like the broker numbers its accounts. */
function tokenRecord(state, broker, environment) {
  const serial = state.connections.length + 1;
  return {
    id: `conn-${broker}-${serial}`,
    credential_id: `cred-${broker}-${serial}`,
    broker,
    account_number: `001-001-${String(1_000_000 + serial)}-001`,
    name: `${broker.toUpperCase()} ${serial}`,
    is_connected: true,
    environment,
    independent: false,
    balance: 25_000,
    daily_pnl: 0,
  };
}

const decode = (segment) => decodeURIComponent(segment);

/** The handler of a broker route, or null when the path is none of them. */
export function brokerRoute(method, path) {
  const key = `${method} ${path}`;
  if (key === 'POST /auth/browser-relay') {
    return ({ body }) => [200, body?.provider ? { relay: `relay/${randomBytes(6).toString('hex')}+1` } : {}];
  }
  if (key === 'POST /auth/snaptrade/sync') return () => [200, {}];
  if (key === 'GET /auth/snaptrade/status') {
    return ({ state }) => [200, state.connections.filter((record) => record.broker === 'snaptrade').map(snapTradeStatus)];
  }
  if (key === 'PUT /device-connections') {
    // The service records a new broker login for this device; the record names its generation and
    // keeps the session's token, with which the user's other devices take the login over.
    return ({ state, body }) => {
      const entry = { login: body?.login, broker: body?.broker, demo: body?.demo === true, access_token: body?.access_token };
      state.deviceConnections = [...state.deviceConnections.filter((known) => known.login !== entry.login), entry];
      return [200, { data: { generation: state.deviceConnections.length } }];
    };
  }
  if (key === 'DELETE /device-connections') {
    return ({ state, query }) => {
      const login = query.get('login');
      const before = state.deviceConnections.length;
      state.deviceConnections = state.deviceConnections.filter((entry) => entry.login !== login);
      return state.deviceConnections.length < before ? [200, {}] : [404, { message: 'no such login' }];
    };
  }

  let match = /^\/auth\/([^/]+)\/status$/.exec(path);
  if (match && method === 'GET') {
    const broker = decode(match[1]);
    return ({ state }) => [200, state.connections.filter((record) => record.broker === broker).map((record) => ({ connected: isConnected(record) }))];
  }
  match = /^\/auth\/([^/]+)\/connect$/.exec(path);
  if (match && method === 'POST') {
    const broker = decode(match[1]);
    return ({ state, body }) => {
      if (typeof body?.token !== 'string' || body.token.length < 20) return [200, { success: false }];
      state.connections.push(tokenRecord(state, broker, body.environment));
      return [200, { success: true }];
    };
  }
  match = /^\/auth\/([^/]+)\/disconnect\/([^/]+)$/.exec(path);
  if (match && method === 'POST') {
    const [broker, credential] = [decode(match[1]), decode(match[2])];
    return ({ state }) => {
      if (state.lock.locked) return [423, { message: 'locked' }];
      state.connections = state.connections.filter((record) => !(record.broker === broker && record.credential_id === credential));
      return [200, {}];
    };
  }
  match = /^\/connections\/([^/]+)\/(scope|block)$/.exec(path);
  if (match && method === 'POST') {
    const [id, action] = [decode(match[1]), match[2]];
    return ({ state, body }) => {
      const record = state.connections.find((entry) => entry.id === id);
      if (!record) return [404, { message: 'no such connection' }];
      if (action === 'block') {
        record.locked_until = new Date(Date.now() + 3_600_000).toISOString();
        return [200, {}];
      }
      // Leaving the lock group is a loosening, refused while a lock holds.
      if (body?.independent === true && state.lock.locked) return [409, { message: 'locked' }];
      record.independent = body?.independent === true;
      return [200, {}];
    };
  }
  return null;
}
