import { afterEach, describe, expect, it, vi } from 'vitest';
import { EventLineReader, RECONNECT_MS, isRecommendationsEvent, watchEventStream } from './event-stream';

describe('EventLineReader', () => {
  it.each([
    ['a whole data line', ['data: {"kind":"recommendations"}\n'], ['{"kind":"recommendations"}']],
    ['a line split across chunks, taken once its line feed arrives', ['data: {"ki', 'nd":"x"}', '\n'], ['{"kind":"x"}']],
    ['a line ended by CR LF', ['data: {"a":1}\r\n'], ['{"a":1}']],
    ['no line feed yet', ['data: {"a":1}'], []],
    ['event names, ids, comments and blank lines', ['event: change\nid: 7\n: keep-alive\n\ndata:   \n'], []],
    ['two data lines are two payloads, never joined', ['data: 1\ndata: 2\n'], ['1', '2']],
  ])('%s', (_name, chunks, expected) => {
    const reader = new EventLineReader();
    expect(chunks.flatMap((chunk) => reader.push(chunk))).toEqual(expected);
  });

  it('reports a split line only once', () => {
    const reader = new EventLineReader();
    expect(reader.push('data: a')).toEqual([]);
    expect(reader.push('b\ndata: c')).toEqual(['ab']);
    expect(reader.push('\n')).toEqual(['c']);
  });
});

describe('isRecommendationsEvent', () => {
  it.each([
    ['{"kind":"recommendations"}', true],
    ['{"kind":"rules"}', false],
    ['{"type":"recommendations"}', false],
    ['recommendations', false],
    ['null', false],
    ['["recommendations"]', false],
  ])('%s gives %s', (payload, expected) => expect(isRecommendationsEvent(payload)).toBe(expected));
});

describe('watchEventStream', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  /** A response whose body the test feeds chunk by chunk and then ends. */
  function streamingResponse() {
    let controller!: ReadableStreamDefaultController<Uint8Array>;
    const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
    const encoder = new TextEncoder();
    return {
      response: new Response(body, { status: 200 }),
      send: (text: string) => controller.enqueue(encoder.encode(text)),
      end: () => controller.close(),
    };
  }

  const source = (token: string | null = 'tok') => ({
    url: 'http://127.0.0.1/api/v1/events',
    waitForInit: () => Promise.resolve(),
    accessToken: () => token,
  });

  it('reloads once per recommendations event, waiting for each reload, and reconnects 3 s after the end', async () => {
    vi.useFakeTimers();
    const first = streamingResponse();
    const second = streamingResponse();
    const fetchMock = vi.fn().mockResolvedValueOnce(first.response).mockResolvedValueOnce(second.response);
    vi.stubGlobal('fetch', fetchMock);
    let running = 0;
    let most = 0;
    const onChange = vi.fn(async () => {
      most = Math.max(most, ++running);
      await new Promise((resolve) => setTimeout(resolve, 100));
      running--;
    });

    const stop = watchEventStream(source(), onChange);
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchMock.mock.calls[0][1].headers).toEqual({ Authorization: 'Bearer tok', Accept: 'text/event-stream' });
    first.send('data: {"kind":"recommendations"}\ndata: {"kind":"recommendations"}\ndata: {"kind":"other"}\ndata: nope\n');
    await vi.advanceTimersByTimeAsync(500);
    expect(onChange).toHaveBeenCalledTimes(2);
    expect(most).toBe(1);

    first.end();
    await vi.advanceTimersByTimeAsync(RECONNECT_MS - 1);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    stop();
  });

  it('starts no new connection when stopped while waiting to reconnect', async () => {
    vi.useFakeTimers();
    const fetchMock = vi.fn().mockResolvedValue(new Response('', { status: 401 }));
    vi.stubGlobal('fetch', fetchMock);
    const stop = watchEventStream(source(), vi.fn());
    await vi.advanceTimersByTimeAsync(1000);
    stop();
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 3);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('makes no request without a token and checks again every 3 s', async () => {
    vi.useFakeTimers();
    let token: string | null = null;
    const fetchMock = vi.fn().mockResolvedValue(new Response('', { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    const stop = watchEventStream({ ...source(), accessToken: () => token }, vi.fn());
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 2);
    expect(fetchMock).not.toHaveBeenCalled();
    token = 'fresh';
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0][1].headers.Authorization).toBe('Bearer fresh');
    stop();
  });
});
