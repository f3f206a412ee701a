import { HttpErrorResponse } from '@angular/common/http';
import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommunityService } from './data/community.service';
import { TradeHistoryService } from './data/trade-history.service';
import { TradeRecord } from './data/trade-records';
import { JournalComponent } from './journal.component';
import { CARD_FAILED, CommunityShareMenuComponent } from './share-menu.component';
import { CANVAS_UNAVAILABLE, renderShareCard } from './share-card-render';
import { FAILED_SAVE_NOTICE, STALE_SAVE_NOTICE, TradeAnnotationComponent } from './trade-annotation.component';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

const trade = (id: string, extra: Partial<TradeRecord> = {}) => ({ id, symbol: 'ESZ6', side: 'long', entryPrice: 1, exitPrice: 2, ...extra }) as TradeRecord;
const snapshot = { profile: { followers: 0, following: 0 }, metrics: { netPnl: 0, winRate: 0, totalTrades: 0, avgWin: 0, avgLoss: 0 } };

describe('journal page', () => {
  const history = { list: vi.fn(), updateAnnotation: vi.fn(), findTrade: vi.fn(), downloadXlsx: vi.fn() };

  beforeEach(() => {
    vi.useFakeTimers();
    for (const mock of Object.values(history)) mock.mockReset();
    history.list.mockResolvedValue({ trades: [], total: 0 });
    TestBed.configureTestingModule({
      providers: [
        { provide: TradeHistoryService, useValue: history },
        { provide: CommunityService, useValue: { getMe: vi.fn().mockResolvedValue(null) } },
      ],
    });
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.useRealTimers();
  });

  it('sends one request for three quick keystrokes, from page 1, and empties the selection', async () => {
    const journal = TestBed.createComponent(JournalComponent).componentInstance;
    await vi.advanceTimersByTimeAsync(0);
    journal.go(2);
    journal.toggle('a');
    history.list.mockClear();
    for (const text of ['e', 'es', 'esz']) {
      journal.onSearch(text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(history.list).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(300);
    expect(history.list.mock.calls.map(([query]) => [query.page, query.q])).toEqual([[1, 'esz']]);
    expect(journal.selection().size).toBe(0);
  });

  it('shows only the newest answer when loads overlap', async () => {
    const journal = TestBed.createComponent(JournalComponent).componentInstance;
    await vi.advanceTimersByTimeAsync(0);
    const sortAnswer = deferred<unknown>();
    const sideAnswer = deferred<unknown>();
    history.list.mockReturnValueOnce(sortAnswer.promise).mockReturnValueOnce(sideAnswer.promise);
    journal.sort('symbol');
    journal.onSide('short');
    sideAnswer.resolve({ trades: [trade('short-1')], total: 1 });
    await vi.advanceTimersByTimeAsync(0);
    sortAnswer.resolve({ trades: [trade('stale')], total: 9 });
    await vi.advanceTimersByTimeAsync(0);
    expect(journal.trades().map((entry) => entry.id)).toEqual(['short-1']);
    expect([journal.total(), journal.loading()]).toEqual([1, false]);
  });

  it('exports the selection from every page with the filters of page 1', async () => {
    const journal = TestBed.createComponent(JournalComponent).componentInstance;
    await vi.advanceTimersByTimeAsync(0);
    journal.toggle('a');
    journal.go(2);
    journal.toggle('c');
    history.downloadXlsx.mockResolvedValue(false);
    await journal.exportXlsx();
    const [query, ids, filename] = history.downloadXlsx.mock.calls[0];
    expect([query.page, query.pageSize, ids, filename]).toEqual([1, 50, ['a', 'c'], expect.stringMatching(/^VBK_Trades_\d{8}\.xlsx$/)]);
    expect(journal.busyExport()).toBe(false);
  });
});

describe('trade notes', () => {
  const history = { updateAnnotation: vi.fn(), findTrade: vi.fn() };

  beforeEach(() => {
    history.updateAnnotation.mockReset();
    history.findTrade.mockReset();
    TestBed.configureTestingModule({ providers: [{ provide: TradeHistoryService, useValue: history }] });
  });
  afterEach(() => TestBed.resetTestingModule());

  function open(record: TradeRecord) {
    const fixture = TestBed.createComponent(TradeAnnotationComponent);
    fixture.componentRef.setInput('trade', record);
    fixture.detectChanges();
    return fixture.componentInstance;
  }

  it('saves with the version last seen and makes the answer the trade record annotation', async () => {
    const record = trade('t1');
    const notes = open(record);
    expect([notes.notes(), notes.tags(), notes.version()]).toEqual(['', '', 0]);
    notes.notes.set('calm');
    notes.tags.set('a, ,b');
    history.updateAnnotation.mockResolvedValue({ notes: 'calm', tags: ['a', 'b'], version: 1 });
    await notes.save();
    expect(history.updateAnnotation).toHaveBeenCalledWith('t1', { notes: 'calm', tags: ['a', 'b'], version: 0 });
    expect(record.annotation).toEqual({ notes: 'calm', tags: ['a', 'b'], version: 1 });
    expect([notes.version(), notes.saved(), notes.saving(), notes.notice()]).toEqual([1, true, false, null]);
  });

  it('after a refused stale version takes the stored version, keeps the typed text and says the save did not go through', async () => {
    const record = trade('t1', { annotation: { notes: 'old', tags: ['x'], version: 2 } });
    const notes = open(record);
    expect([notes.notes(), notes.tags()]).toEqual(['old', 'x']);
    notes.notes.set('typed here');
    history.updateAnnotation.mockRejectedValue(new HttpErrorResponse({ status: 409 }));
    history.findTrade.mockResolvedValue(trade('t1', { annotation: { notes: 'from elsewhere', tags: [], version: 5 } }));
    await notes.save();
    expect(history.findTrade).toHaveBeenCalledWith(record);
    expect([notes.version(), notes.notes(), notes.saved(), notes.notice()]).toEqual([5, 'typed here', false, STALE_SAVE_NOTICE]);
    expect(record.annotation?.version).toBe(5);
  });

  it.each([
    ['a record without notes', trade('t1'), 0],
    ['no record to be read', null, 2],
  ])('after a refused stale version with %s says the save did not go through', async (_case, found, version) => {
    const notes = open(trade('t1', { annotation: { notes: 'old', tags: [], version: 2 } }));
    notes.notes.set('typed here');
    history.updateAnnotation.mockRejectedValue(new HttpErrorResponse({ status: 409 }));
    history.findTrade.mockResolvedValue(found);
    await notes.save();
    expect([notes.version(), notes.notes(), notes.saved(), notes.notice()]).toEqual([version, 'typed here', false, STALE_SAVE_NOTICE]);
  });

  it('says a save failed for any other reason and keeps the version', async () => {
    const notes = open(trade('t1', { annotation: { notes: 'n', tags: [], version: 3 } }));
    history.updateAnnotation.mockRejectedValue(new HttpErrorResponse({ status: 500 }));
    await notes.save();
    expect([notes.version(), notes.notice(), notes.saving()]).toEqual([3, FAILED_SAVE_NOTICE, false]);
    expect(history.findTrade).not.toHaveBeenCalled();
  });
});

describe('performance card', () => {
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.restoreAllMocks();
  });

  it('fails without a 2D canvas, and the share menu says so', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    await expect(renderShareCard(snapshot)).rejects.toThrow(CANVAS_UNAVAILABLE);
    const fixture = TestBed.createComponent(CommunityShareMenuComponent);
    fixture.componentRef.setInput('me', snapshot);
    await fixture.componentInstance.share();
    expect([fixture.componentInstance.notice(), fixture.componentInstance.busy()]).toEqual([CARD_FAILED, false]);
  });
});
