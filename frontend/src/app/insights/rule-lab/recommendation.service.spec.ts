import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthService, UserRecord } from '../../core/session/auth.service';
import { RECOMMENDATIONS_CACHE_KEY, RecommendationService } from './recommendation.service';

const proposal = (id: string) => ({ id, version: 2, stale: false, canReview: true, comparison: { items: [] } });

describe('RecommendationService', () => {
  const user = signal<UserRecord | null>({ user_id: ' u-1 ' });
  const authGet = vi.fn();
  const authPutStrict = vi.fn();
  const authPostStrict = vi.fn();
  const service = () => TestBed.inject(RecommendationService);

  beforeEach(() => {
    localStorage.clear();
    user.set({ user_id: ' u-1 ' });
    authGet.mockReset();
    authPutStrict.mockReset();
    authPostStrict.mockReset();
    TestBed.configureTestingModule({ providers: [{ provide: AuthService, useValue: { user, authGet, authPutStrict, authPostStrict } }] });
  });
  afterEach(() => TestBed.resetTestingModule());

  it('shows a live list, caches it for the user and removes the unscoped legacy copy', async () => {
    localStorage.setItem(RECOMMENDATIONS_CACHE_KEY, JSON.stringify({ savedAt: 'old', items: [proposal('leak')] }));
    authGet.mockResolvedValue({ success: true, data: { items: [proposal('r1')], changesAllowed: true } });
    const recommendations = service();
    await recommendations.load();
    expect([recommendations.items().map((p) => p.id), recommendations.changesAllowed(), recommendations.cachedAt()]).toEqual([['r1'], true, null]);
    expect(localStorage.getItem(RECOMMENDATIONS_CACHE_KEY)).toBeNull();
    const stored = JSON.parse(localStorage.getItem(`${RECOMMENDATIONS_CACHE_KEY}:u-1`)!);
    expect(stored.items.map((p: { id: string }) => p.id)).toEqual(['r1']);
    expect(Number.isNaN(Date.parse(stored.savedAt))).toBe(false);
  });

  it('falls back to the user copy with review disabled when the cloud fails', async () => {
    localStorage.setItem(`${RECOMMENDATIONS_CACHE_KEY}:u-1`, JSON.stringify({ savedAt: '2026-12-16T10:00:00.000Z', items: [proposal('r1')] }));
    authGet.mockResolvedValue(null);
    const recommendations = service();
    await recommendations.load();
    expect(recommendations.items().map((p) => [p.id, p.canReview])).toEqual([['r1', false]]);
    expect([recommendations.changesAllowed(), recommendations.cachedAt()]).toEqual([false, '2026-12-16T10:00:00.000Z']);
  });

  it.each([
    ['no copy', null],
    ['a copy that is no JSON', '{"savedAt":'],
    ['a copy of an older form', JSON.stringify({ savedAt: 'x', list: [] })],
  ])('shows an empty list offline with %s', async (_name, stored) => {
    if (stored !== null) localStorage.setItem(`${RECOMMENDATIONS_CACHE_KEY}:u-1`, stored);
    authGet.mockResolvedValue({ success: false });
    const recommendations = service();
    await recommendations.load();
    expect([recommendations.items(), recommendations.cachedAt(), recommendations.changesAllowed()]).toEqual([[], null, false]);
  });

  it('neither applies nor caches an answer when the user changed while it ran, and shows the new user copy', async () => {
    localStorage.setItem(`${RECOMMENDATIONS_CACHE_KEY}:u-2`, JSON.stringify({ savedAt: 's2', items: [proposal('mine')] }));
    authGet.mockImplementation(async () => {
      user.set({ id: 'u-2' });
      return { success: true, data: { items: [proposal('theirs')], changesAllowed: true } };
    });
    const recommendations = service();
    await recommendations.load();
    expect(recommendations.items().map((p) => p.id)).toEqual(['mine']);
    expect(localStorage.getItem(`${RECOMMENDATIONS_CACHE_KEY}:u-1`)).toBeNull();
    expect(JSON.parse(localStorage.getItem(`${RECOMMENDATIONS_CACHE_KEY}:u-2`)!).items[0].id).toBe('mine');
  });

  it('removes a dismissed proposal at once and encodes its id in the path', async () => {
    authGet.mockResolvedValue({ success: true, data: { items: [proposal('a/b'), proposal('c')], changesAllowed: true } });
    authPutStrict.mockResolvedValue({ success: true, data: {} });
    const recommendations = service();
    await recommendations.load();
    await recommendations.choose('a/b', 2, 'dismiss');
    expect(authPutStrict).toHaveBeenCalledWith('/rule-lab/recommendations/a%2Fb/choice', { version: 2, choice: 'dismiss' });
    expect(recommendations.items().map((p) => p.id)).toEqual(['c']);
  });

  it('keeps the proposal when the choice fails', async () => {
    authGet.mockResolvedValue({ success: true, data: { items: [proposal('c')], changesAllowed: true } });
    authPutStrict.mockRejectedValue(new Error('offline'));
    const recommendations = service();
    await recommendations.load();
    await expect(recommendations.choose('c', 2, 'snooze')).rejects.toThrow();
    expect(recommendations.items()).toHaveLength(1);
  });
});
