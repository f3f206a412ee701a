// The fake cloud's trade journal: pages of the closed-trade history with the cloud's filters and
// sorting, notes on a trade with their version check, the spreadsheet export and the community
// figures. Kept apart from server.mjs, which merges the state in and asks journalRoute for a handler.

/** State members a test may replace through POST /__control/state. */
export const JOURNAL_STATE_KEYS = ['trades', 'community'];

export function journalState() {
  // `community` is the /community/me payload; null answers 503 (the figures are unavailable).
  return { trades: [], community: null };
}

/** The bytes of an export: a zip signature, then the exported trade ids one a line. */
export function exportBytes(ids) {
  return Buffer.concat([Buffer.from([0x50, 0x4b, 0x03, 0x04]), Buffer.from(ids.join('\n'), 'utf8')]);
}

const SORT_VALUE = { result: (trade) => trade.netPnl };
const contains = (text, part) => String(text ?? '').toLowerCase().includes(part.toLowerCase());

function matching(trades, params) {
  const q = params.get('q');
  const from = params.get('from');
  const broker = params.get('broker');
  const account = params.get('account');
  const side = params.get('side');
  const violation = params.get('violation');
  return trades.filter((trade) => {
    const violated = (trade.violations ?? []).length > 0;
    return (
      (!q || contains(trade.symbol, q)) &&
      (!from || trade.exitTime >= from) &&
      (!broker || contains(trade.broker, broker)) &&
      (!account || contains(trade.account, account)) &&
      (!side || trade.side === side) &&
      (!violation || (violation === 'with') === violated)
    );
  });
}

function sorted(trades, sortBy, sortDir) {
  if (!sortBy) return trades;
  const value = SORT_VALUE[sortBy] ?? ((trade) => trade[sortBy]);
  const direction = sortDir === 'asc' ? 1 : -1;
  return [...trades].sort((a, b) => {
    const [x, y] = [value(a), value(b)];
    const order = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y));
    return order * direction || a.id.localeCompare(b.id);
  });
}

function listTrades(state, params) {
  const page = Number(params.get('page') ?? 1);
  const pageSize = Number(params.get('pageSize') ?? 50);
  const all = sorted(matching(state.trades, params), params.get('sortBy'), params.get('sortDir'));
  return [200, { data: { trades: all.slice((page - 1) * pageSize, page * pageSize), total: all.length } }];
}

/** `ids` is read raw: each id is encoded on its own and the commas between them are the only separators. */
function exportTrades(state, search) {
  const raw = search.replace(/^\?/, '').split('&').find((pair) => pair.startsWith('ids='));
  const ids = raw
    ? raw.slice('ids='.length).split(',').map((id) => decodeURIComponent(id))
    : sorted(matching(state.trades, new URLSearchParams(search)), 'exitTime', 'desc').map((trade) => trade.id);
  return [200, exportBytes(ids)];
}

const storedAnnotation = (trade) => trade.annotation ?? { notes: '', tags: [], version: 0 };

function writeAnnotation(trade, body) {
  const { version } = storedAnnotation(trade);
  if (body?.version !== version) return [409, { message: 'stale annotation version' }];
  trade.annotation = { notes: body.notes, tags: body.tags, version: version + 1 };
  return [200, { data: trade.annotation }];
}

/** The cloud only writes notes here; they are read back with the trade's record in the history. */
function annotationRoute(method, id) {
  if (method !== 'PUT') return null;
  return ({ body, state }) => {
    const trade = state.trades.find((entry) => entry.id === id);
    return trade ? writeAnnotation(trade, body) : [404, { message: 'no such trade' }];
  };
}

/** The handler of a journal request, or null when the request is not the journal's. */
export function journalRoute(method, path, search) {
  if (method === 'GET' && path === '/trade-history') return ({ state, query }) => listTrades(state, query);
  if (method === 'GET' && path === '/trade-history/export.xlsx') return ({ state }) => exportTrades(state, search);
  if (method === 'GET' && path === '/community/me') {
    return ({ state }) => (state.community ? [200, { data: state.community }] : [503, { message: 'community figures unavailable' }]);
  }
  const annotation = /^\/trade-history\/([^/]+)\/annotation$/.exec(path);
  return annotation ? annotationRoute(method, decodeURIComponent(annotation[1])) : null;
}
