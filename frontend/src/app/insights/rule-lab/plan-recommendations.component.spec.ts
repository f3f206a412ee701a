import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ProtectionPlanService } from '../../core/plan/protection-plan.service';
import { BACKSTOP_MS, PlanRecommendationsComponent } from './plan-recommendations.component';
import { RecommendationService } from './recommendation.service';

describe('PlanRecommendationsComponent', () => {
  let finishLoad: () => void = () => undefined;
  const load = vi.fn(() => new Promise<void>((resolve) => (finishLoad = resolve)));
  const stopWatch = vi.fn();
  let onEvent: () => Promise<void> = async () => undefined;
  const service = {
    items: signal([]),
    changesAllowed: signal(true),
    cachedAt: signal(null),
    load,
    refresh: vi.fn(async () => undefined),
    watchChanges: vi.fn((callback: () => Promise<void>) => {
      onEvent = callback;
      return stopWatch;
    }),
  };

  beforeEach(() => {
    vi.useFakeTimers();
    load.mockClear();
    stopWatch.mockClear();
    TestBed.configureTestingModule({
      providers: [
        { provide: RecommendationService, useValue: service },
        { provide: ProtectionPlanService, useValue: {} },
        { provide: Router, useValue: { navigate: vi.fn() } },
      ],
    });
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.useRealTimers();
  });

  it('shares one load between the first load, an event and the backstop, and stops both when removed', async () => {
    const fixture = TestBed.createComponent(PlanRecommendationsComponent);
    fixture.detectChanges();
    await vi.advanceTimersByTimeAsync(0);
    expect(load).toHaveBeenCalledTimes(1);

    const fromEvent = onEvent();
    await vi.advanceTimersByTimeAsync(BACKSTOP_MS);
    expect(load).toHaveBeenCalledTimes(1);
    finishLoad();
    await fromEvent;

    await vi.advanceTimersByTimeAsync(BACKSTOP_MS);
    expect(load).toHaveBeenCalledTimes(2);
    finishLoad();

    fixture.destroy();
    expect(stopWatch).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(BACKSTOP_MS * 3);
    expect(load).toHaveBeenCalledTimes(2);
  });
});
