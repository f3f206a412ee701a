import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthService } from '../../core/session/auth.service';
import { CommunityService } from './community.service';
import {
  grossResultLabel,
  percentOneDecimal,
  ratioLabel,
  recentTradeResult,
  signedDollars,
  tradeResultLabel,
  usd,
} from './money-format';
import { closedTimeLabel, executionTimeLabel, fileDateStamp, journalTimeLabel } from './time-format';
import { TradeHistoryService, annotationPath, exportIdsQueryString, tradeHistoryQueryString } from './trade-history.service';
import { TradePeriod, TradeRecord, tradeOutcome, tradePeriodStart } from './trade-records';

describe('tradePeriodStart', () => {
  it.each<[TradePeriod, string, string | undefined]>([
    ['all', '2026-01-03T10:00:00Z', undefined],
    ['1d', '2026-03-01T00:30:00Z', '2026-02-28T00:30:00.000Z'],
    ['1w', '2026-01-03T10:00:00Z', '2025-12-27T10:00:00.000Z'],
    ['1m', '2026-03-31T09:05:00Z', '2026-03-03T09:05:00.000Z'],
    ['1m', '2024-03-31T09:05:00Z', '2024-03-02T09:05:00.000Z'],
    ['6m', '2026-08-15T12:00:00Z', '2026-02-15T12:00:00.000Z'],
    ['1y', '2024-02-29T08:00:00Z', '2023-03-01T08:00:00.000Z'],
  ])('%s before %s is %s', (period, now, start) => {
    expect(tradePeriodStart(period, new Date(now))).toBe(start);
  });
});

describe('tradeOutcome', () => {
  it.each([
    ['long', 100, 102, 'win'],
    ['long', 100, 98, 'loss'],
    ['short', 100, 98, 'win'],
    ['short', 100, 102, 'loss'],
    ['long', 100, 100, 'flat'],
    ['sell', 100, 98, 'win'],
  ])('a %s trade from %d to %d is a %s', (side, entryPrice, exitPrice, outcome) => {
    expect(tradeOutcome({ side, entryPrice, exitPrice })).toBe(outcome);
  });

  it('is decided by prices only, whatever the costs did to the result', () => {
    expect(tradeOutcome({ side: 'long', entryPrice: 100, exitPrice: 100.25, netPnl: -3 } as never)).toBe('win');
    expect(tradeOutcome({ side: 'long', entryPrice: 100, exitPrice: 100, netPnl: 25 } as never)).toBe('flat');
  });
});

describe('money and result texts', () => {
  it.each([
    ['signed dollars of 0', signedDollars(0), '+$0.00'],
    ['signed dollars of -0', signedDollars(-0), '+$0.00'],
    ['signed dollars of 1234.5', signedDollars(1234.5), '+$1,234.50'],
    ['signed dollars of -12.5', signedDollars(-12.5), '-$12.50'],
    ['currency of -1234.5', usd(-1234.5), '-$1,234.50'],
    ['currency of a value that rounds to zero', usd(-0.001), '$0.00'],
    ['percentage 33.333', percentOneDecimal(100 / 3), '33.3%'],
    ['ratio 2', ratioLabel(2), '2.0:1'],
    ['ratio 0', ratioLabel(0), '—'],
    ['journal result, points at zero', tradeResultLabel({ netPnl: 0, pnlInDollars: false }), '+0.00 pts'],
    ['journal result, points below zero', tradeResultLabel({ netPnl: -3, pnlInDollars: false }), '-3.00 pts'],
    ['journal result, dollars', tradeResultLabel({ netPnl: -1500, pnlInDollars: true }), '-$1,500.00'],
    ['recent result, points at zero', recentTradeResult({ netPnl: 0, pnlInDollars: false }), '0.00 pts'],
    ['recent result, points above zero', recentTradeResult({ netPnl: 2.5, pnlInDollars: false }), '+2.50 pts'],
    ['recent result, points below zero', recentTradeResult({ netPnl: -2.5, pnlInDollars: false }), '-2.50 pts'],
    ['recent result, dollars at zero', recentTradeResult({ netPnl: 0, pnlInDollars: true }), '+$0.00'],
    ['gross dollar loss', grossResultLabel({ grossPnl: -12.5, pnlInDollars: true }), '-$12.50'],
    ['gross dollar gain', grossResultLabel({ grossPnl: 12.5, pnlInDollars: true }), '$12.50'],
    ['gross points loss', grossResultLabel({ grossPnl: -3, pnlInDollars: false }), '-3.00 pts'],
  ])('%s reads %s', (_case, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe('time texts in the page zone', () => {
  // The test run's zone is whatever the machine has; build the instant from local parts.
  const local = new Date(2026, 0, 5, 15, 7, 9);

  it('writes each of the journal forms', () => {
    expect(closedTimeLabel(local.toISOString())).toBe('Jan 5 · 3:07 PM');
    expect(journalTimeLabel(local.toISOString())).toBe('Jan 5, 2026 - 15:07');
    expect(executionTimeLabel(local.toISOString())).toBe('Jan 5, 2026 · 3:07:09 PM');
    expect(journalTimeLabel(new Date(2026, 10, 9, 0, 5).toISOString())).toBe('Nov 9, 2026 - 00:05');
  });

  it('stamps files with the local date as MMDDYYYY', () => {
    expect(fileDateStamp(new Date(2026, 2, 5, 23, 59))).toBe('03052026');
  });
});

describe('trade history requests', () => {
  it.each([
    ['the journal default', { page: 1, pageSize: 50, sortBy: 'exitTime', sortDir: 'desc' }, 'page=1&pageSize=50&sortBy=exitTime&sortDir=desc'],
    ['the recent-trades query', { page: 1, pageSize: 5 }, 'page=1&pageSize=5'],
    [
      'every filter, empty ones left out, in order',
      { page: 2, pageSize: 50, sortDir: 'asc', sortBy: 'symbol', violation: 'with', side: '', account: 'A&B', broker: 'tradovate', from: '2026-01-01T00:00:00.000Z', q: 'es z' },
      'page=2&pageSize=50&q=es+z&from=2026-01-01T00%3A00%3A00.000Z&broker=tradovate&account=A%26B&violation=with&sortBy=symbol&sortDir=asc',
    ],
  ])('%s', (_case, query, expected) => {
    expect(tradeHistoryQueryString(query as never)).toBe(expected);
  });

  it('encodes every id of an export and of an annotation path on its own', () => {
    expect(exportIdsQueryString(['a', 'b', 'c'])).toBe('ids=a,b,c');
    expect(exportIdsQueryString(['x&y=1', 'p#q', 'm+n', 'one,two'])).toBe('ids=x%26y%3D1,p%23q,m%2Bn,one%2Ctwo');
    expect(annotationPath('a/b?c#d')).toBe('/trade-history/a%2Fb%3Fc%23d/annotation');
  });
});

describe('TradeHistoryService and CommunityService', () => {
  const auth = { authGet: vi.fn(), authPutStrict: vi.fn(), getAccessToken: vi.fn() };
  const fetchMock = vi.fn();
  let clicked: HTMLAnchorElement[];

  beforeEach(() => {
    auth.authGet.mockReset();
    auth.authPutStrict.mockReset();
    auth.getAccessToken.mockReset().mockReturnValue('token-1');
    fetchMock.mockReset();
    vi.stubGlobal('fetch', fetchMock);
    clicked = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    URL.createObjectURL = vi.fn(() => 'blob:file');
    URL.revokeObjectURL = vi.fn();
    TestBed.configureTestingModule({ providers: [{ provide: AuthService, useValue: auth }] });
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const history = () => TestBed.inject(TradeHistoryService);
  const query = { page: 3, pageSize: 50, side: 'short', sortBy: 'exitTime' as const, sortDir: 'desc' as const };

  it('exports only the chosen ids when there are some, else the filters', async () => {
    fetchMock.mockImplementation(async () => ({ ok: true, blob: async () => new Blob(['PK']) }));
    expect(await history().downloadXlsx(query, ['a', 'b', 'c'], 'VBK_Trades_03052026.xlsx')).toBe(true);
    expect(await history().downloadXlsx(query, [])).toBe(true);
    expect(fetchMock.mock.calls.map(([url]) => String(url).replace(/^.*export\.xlsx\?/, ''))).toEqual([
      'ids=a,b,c',
      'page=3&pageSize=50&side=short&sortBy=exitTime&sortDir=desc',
    ]);
    expect(fetchMock.mock.calls[0][1]).toEqual({ headers: { Authorization: 'Bearer token-1' }, signal: expect.any(AbortSignal) });
    expect(clicked.map((link) => link.download)).toEqual(['VBK_Trades_03052026.xlsx', 'VBK_Trades.xlsx']);
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['signed out', () => auth.getAccessToken.mockReturnValue(null)],
    ['refused', () => fetchMock.mockResolvedValue({ ok: false, status: 403 })],
    ['unreachable', () => fetchMock.mockRejectedValue(new TypeError('Failed to fetch'))],
  ])('answers false and saves nothing when %s', async (_case, arrange) => {
    arrange();
    expect(await history().downloadXlsx(query, ['a'])).toBe(false);
    expect(clicked).toEqual([]);
    if (auth.getAccessToken() === null) expect(fetchMock).not.toHaveBeenCalled();
  });

  it('lists a page, saves notes on the encoded path and raises a refused save', async () => {
    auth.authGet.mockResolvedValueOnce({ data: { trades: [], total: 7 } }).mockResolvedValueOnce({});
    expect(await history().list({ page: 1, pageSize: 5 })).toEqual({ trades: [], total: 7 });
    expect(await history().list({ page: 1, pageSize: 5 })).toBeNull();
    expect(auth.authGet).toHaveBeenCalledWith('/trade-history?page=1&pageSize=5');

    auth.authPutStrict.mockResolvedValueOnce({ data: { notes: 'n', tags: ['a'], version: 4 } });
    const saved = await history().updateAnnotation('id&1', { notes: 'n', tags: ['a'], version: 3 });
    expect(saved?.version).toBe(4);
    expect(auth.authPutStrict).toHaveBeenCalledWith('/trade-history/id%261/annotation', { notes: 'n', tags: ['a'], version: 3 });
    auth.authPutStrict.mockRejectedValueOnce(new Error('409'));
    await expect(history().updateAnnotation('x', { notes: '', tags: [], version: 0 })).rejects.toThrow('409');
  });

  describe('finds a trade in the history by its own fields', () => {
    const wanted = { id: 'id&1', symbol: 'ESZ6', side: 'short', broker: 'Tradovate', account: 'A7', entryTime: '2026-03-05T14:00:00.000Z' } as TradeRecord;
    const other = (id: string) => ({ ...wanted, id });
    const filters = 'q=ESZ6&from=2026-03-05T14%3A00%3A00.000Z&broker=Tradovate&account=A7&side=short&sortBy=entryTime&sortDir=asc';

    it('reads page after page until the trade shows', async () => {
      const found = { ...wanted, annotation: { notes: 'n', tags: [], version: 7 } };
      auth.authGet
        .mockResolvedValueOnce({ data: { trades: [other('a'), other('b')], total: 51 } })
        .mockResolvedValueOnce({ data: { trades: [found], total: 51 } });
      expect(await history().findTrade(wanted)).toEqual(found);
      expect(auth.authGet.mock.calls.map(([path]) => path)).toEqual([
        `/trade-history?page=1&pageSize=50&${filters}`,
        `/trade-history?page=2&pageSize=50&${filters}`,
      ]);
    });

    it.each([
      ['the history cannot be read', [null]],
      ['the last page does not show it', [{ data: { trades: [other('a')], total: 1 } }]],
    ])('answers null when %s', async (_case, answers) => {
      for (const answer of answers) auth.authGet.mockResolvedValueOnce(answer);
      expect(await history().findTrade(wanted)).toBeNull();
      expect(auth.authGet).toHaveBeenCalledTimes(1);
    });

    it('stops after a few pages of an endless history', async () => {
      auth.authGet.mockResolvedValue({ data: { trades: [other('a')], total: 1_000_000 } });
      expect(await history().findTrade(wanted)).toBeNull();
      expect(auth.authGet).toHaveBeenCalledTimes(10);
    });
  });

  it('keeps every profile field and counts followers, 0 when absent', async () => {
    const metrics = { netPnl: 1, winRate: 50, totalTrades: 2, avgWin: 1, avgLoss: 0 };
    auth.authGet
      .mockResolvedValueOnce({ data: { profile: { handle: 'h', badge: 'gold', followingCount: '4' }, metrics } })
      .mockResolvedValueOnce(null);
    const community = TestBed.inject(CommunityService);
    expect(await community.getMe()).toEqual({ profile: { handle: 'h', badge: 'gold', followingCount: '4', followers: 0, following: 4 }, metrics });
    expect(await community.getMe()).toBeNull();
    expect(auth.authGet).toHaveBeenCalledWith('/community/me');
  });
});
