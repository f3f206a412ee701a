// Standing answers and the server event stream of the fake cloud, for screens that load the
// same documents many times (the insights page and its rule lab). Kept apart from server.mjs,
// which asks `standingAnswer` before its own routes.

let answers = new Map();
const streams = new Set();

/** Forgets the standing answers and ends every open event stream. */
export function resetScreenAnswers() {
  answers = new Map();
  closeStreams();
}

function closeStreams() {
  for (const res of streams) res.end();
  streams.clear();
}

// An open stream would hold the server's close at shutdown.
process.once('SIGTERM', closeStreams);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * The handler for a request that has a standing answer or is the event stream, or null.
 * A key "METHOD /path?query" wins over "METHOD /path".
 */
export function standingAnswer(method, path, search) {
  if (method === 'GET' && path === '/events') return openEventStream;
  const answer = answers.get(`${method} ${path}${search}`) ?? answers.get(`${method} ${path}`);
  if (!answer) return null;
  return async ({ respond }) => {
    if (answer.delayMs) await sleep(Math.min(answer.delayMs, 10_000));
    respond(answer.status ?? 200, answer.body);
  };
}

function openEventStream({ res, entry }) {
  entry.status = 200;
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', Connection: 'keep-alive' });
  res.write(': connected\n\n');
  streams.add(res);
  res.on('close', () => streams.delete(res));
}

/** Test control of the standing answers and the event stream. */
export const screenAnswersControl = {
  // {"GET /insights/view": {status, body, delayMs}, ...}; a null entry removes the answer.
  'POST /answers': ({ body }) => {
    for (const [key, answer] of Object.entries(body ?? {})) {
      if (answer === null) answers.delete(key);
      else answers.set(key, answer);
    }
    return [200, {}];
  },
  // {"text": "..."} is written as it is to every open stream (a test may split lines across calls).
  'POST /events/send': ({ body }) => {
    for (const res of streams) res.write(String(body?.text ?? ''));
    return [200, { streams: streams.size }];
  },
  'POST /events/close': () => {
    const count = streams.size;
    closeStreams();
    return [200, { closed: count }];
  },
  'GET /events/open': () => [200, { streams: streams.size }],
};
