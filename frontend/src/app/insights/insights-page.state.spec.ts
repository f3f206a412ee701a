import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthService } from '../core/session/auth.service';
import { InsightScope, InsightsView } from './insights-records';
import { InsightsPageState } from './insights-page.state';
import { InsightsViewService, ViewRequestFailed } from './insights-view.service';

const metrics = (streak: number) => ({ disciplineStreakDays: streak, windowDays: 30, breachLocks: 0, manualBlocks: 0, trading: null, days: [] });
const viewOf = (streak: number): InsightsView => ({
  sources: [],
  freshness: { complete: true, staleSources: 0, checkedAt: '' },
  patterns: [{ id: `p${streak}`, pattern_type: 'x', detected_at: '', acknowledged: false }],
  lossReaction: null,
  history: [],
  metrics: metrics(streak),
});

describe('InsightsPageState', () => {
  const load = vi.fn<(scope: InsightScope) => Promise<InsightsView | null>>();
  const acknowledge = vi.fn();
  const authGet = vi.fn();
  const authPost = vi.fn();
  const state = () => TestBed.inject(InsightsPageState);

  beforeEach(() => {
    load.mockReset();
    acknowledge.mockReset();
    authGet.mockReset().mockResolvedValue(null);
    authPost.mockReset().mockResolvedValue(null);
    TestBed.configureTestingModule({
      providers: [
        InsightsPageState,
        { provide: InsightsViewService, useValue: { load, acknowledge } },
        { provide: AuthService, useValue: { authGet, authPost } },
      ],
    });
  });
  afterEach(() => TestBed.resetTestingModule());

  it('applies only the answer for the scope chosen last', async () => {
    let answerFirst!: (view: InsightsView) => void;
    load.mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve))).mockResolvedValueOnce(viewOf(20));
    const page = state();
    const first = page.selectScope({ broker: 'alpaca' });
    await page.selectScope({ broker: 'tradovate' });
    answerFirst(viewOf(3));
    await first;
    expect(page.history().map((entry) => entry.insight)).toEqual(['Scoped process data for tradovate.']);
    expect(page.m()?.disciplineStreakDays).toBe(20);
  });

  it('keeps the previous scope data when the new scope has no view, with no fallback request', async () => {
    load.mockResolvedValueOnce(viewOf(20)).mockResolvedValueOnce(null);
    const page = state();
    await page.selectScope({});
    await page.selectScope({ broker: 'tradovate', account: 'A1' });
    expect(page.m()?.disciplineStreakDays).toBe(20);
    expect(authGet).not.toHaveBeenCalled();
  });

  it('falls back to the daily list alone when the view cannot be applied', async () => {
    load.mockRejectedValue(new Error('broken view'));
    authGet.mockImplementation(async (path: string) => (path === '/insights/daily' ? { data: [{ date: '2026-12-16', insight: 'x', metrics: null }] } : null));
    const page = state();
    page.start();
    await vi.waitFor(() => expect(page.loaded()).toBe(true));
    expect(authGet.mock.calls.map(([path]) => path).sort()).toEqual(['/ai/behavioral-cost', '/insights/daily']);
    expect(page.history()).toHaveLength(1);
  });

  it('says a view that could not be read failed, without the empty page the daily list would give', async () => {
    load.mockRejectedValue(new ViewRequestFailed(new Error('503')));
    authGet.mockResolvedValue({ data: [] });
    const page = state();
    page.start();
    await vi.waitFor(() => expect(page.loaded()).toBe(true));
    expect(page.loadFailed()).toBe(true);
    expect(page.showEmptyState()).toBe(false);
    expect(authGet.mock.calls.map(([path]) => path)).toEqual(['/ai/behavioral-cost']);
  });

  it('marks a pattern acknowledged only when the cloud confirms it', async () => {
    load.mockResolvedValue(viewOf(20));
    const page = state();
    await page.selectScope({});
    acknowledge.mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    await page.acknowledgePattern('p20');
    expect(page.patterns()[0].acknowledged).toBe(false);
    await page.acknowledgePattern('p20');
    expect(page.patterns()[0].acknowledged).toBe(true);
  });
});
