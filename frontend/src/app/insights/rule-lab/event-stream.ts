/** Waits this long after a stream ends before connecting again. */
export const RECONNECT_MS = 3000;

/**
 * Splits a server event stream into the payloads of its "data:" lines. Text arrives in chunks
 * that may end inside a line; a line is taken once its line feed has arrived, with trailing
 * white space (a carriage return included) removed. Every other line is ignored.
 */
export class EventLineReader {
  private buffer = '';

  push(text: string): string[] {
    this.buffer += text;
    const payloads: string[] = [];
    let end = this.buffer.indexOf('\n');
    while (end >= 0) {
      const line = this.buffer.slice(0, end).trimEnd();
      this.buffer = this.buffer.slice(end + 1);
      if (line.startsWith('data:')) {
        const payload = line.slice('data:'.length).trim();
        if (payload) payloads.push(payload);
      }
      end = this.buffer.indexOf('\n');
    }
    return payloads;
  }
}

/** True for the payload of a `recommendations` event; anything else, JSON or not, is no change. */
export function isRecommendationsEvent(payload: string): boolean {
  try {
    const event = JSON.parse(payload) as { kind?: unknown } | null;
    return event !== null && typeof event === 'object' && event.kind === 'recommendations';
  } catch {
    return false;
  }
}

export interface EventStreamSource {
  url: string;
  waitForInit: () => Promise<void>;
  /** Read at each connection, so a token refreshed meanwhile is taken. */
  accessToken: () => string | null;
}

/**
 * Follows the event stream and calls `onChange` for each `recommendations` event, reading on
 * only once the reload it started has finished. Any end of a connection is followed by a new
 * one 3 s later, until the returned stop is called.
 */
export function watchEventStream(source: EventStreamSource, onChange: () => Promise<void>): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running: AbortController | null = null;

  const scheduleReconnect = () => {
    if (stopped || timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      void connect();
    }, RECONNECT_MS);
  };

  const readStream = async (body: ReadableStream<Uint8Array>) => {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    const lines = new EventLineReader();
    while (!stopped) {
      const { done, value } = await reader.read();
      if (done) return;
      for (const payload of lines.push(decoder.decode(value, { stream: true }))) {
        if (stopped) return;
        if (isRecommendationsEvent(payload)) await onChange().catch(() => undefined);
      }
    }
  };

  const connect = async () => {
    await source.waitForInit().catch(() => undefined);
    if (stopped) return;
    const token = source.accessToken();
    if (!token) return scheduleReconnect();
    const abort = new AbortController();
    running = abort;
    try {
      const response = await fetch(source.url, {
        headers: { Authorization: `Bearer ${token}`, Accept: 'text/event-stream' },
        signal: abort.signal,
      });
      if (!response.ok || !response.body) return;
      await readStream(response.body);
    } catch {
      // A refused, broken or cancelled connection is followed by a new one like any other end.
    } finally {
      if (running === abort) running = null;
      scheduleReconnect();
    }
  };

  void connect();
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    try {
      running?.abort();
    } catch {
      // Nothing left to cancel.
    }
    running = null;
  };
}
