import { TestBed } from '@angular/core/testing';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthService } from '../core/session/auth.service';
import { OnboardingProgressService, normalizeOnboardingProgress } from './onboarding-progress.service';

describe('normalizeOnboardingProgress', () => {
  it.each([
    ['a valid record', { status: 'in_progress', currentStep: 4, completedSteps: [1, 2, 3] }, { status: 'in_progress', currentStep: 4, completedSteps: [1, 2, 3] }],
    ['a step given as text', { status: 'in_progress', currentStep: '3', completedSteps: [] }, { status: 'in_progress', currentStep: 3, completedSteps: [] }],
    ['a fractional step', { status: 'in_progress', currentStep: 3.5 }, null],
    ['a step out of range', { status: 'in_progress', currentStep: 10 }, null],
    ['an unknown status', { status: 'done', currentStep: 9 }, null],
    ['a list', [1, 2], null],
    ['nothing', null, null],
    ['completed steps filtered, duplicates kept', { status: 'in_progress', currentStep: 2, completedSteps: [1, 1, 0, 'x', 2.5, 10, 1] }, { status: 'in_progress', currentStep: 2, completedSteps: [1, 1, 1] }],
    ['completed steps that are no list', { status: 'in_progress', currentStep: 2, completedSteps: 'all' }, { status: 'in_progress', currentStep: 2, completedSteps: [] }],
    ['"completed" lacking step 9', { status: 'completed', currentStep: 9, completedSteps: [1, 2, 3, 4, 5, 6, 7, 8] }, { status: 'in_progress', currentStep: 7, completedSteps: [1, 2, 3, 4, 5, 6] }],
    ['"completed" below step 9', { status: 'completed', currentStep: 5, completedSteps: [9] }, { status: 'in_progress', currentStep: 7, completedSteps: [] }],
  ])('%s', (_name, raw, expected) => {
    expect(normalizeOnboardingProgress(raw)).toEqual(expected);
  });
});

describe('OnboardingProgressService.setStep', () => {
  const authPutStrict = vi.fn();
  let service: OnboardingProgressService;

  beforeEach(() => {
    authPutStrict.mockReset().mockResolvedValue({});
    TestBed.configureTestingModule({ providers: [{ provide: AuthService, useValue: { authPutStrict } }] });
    service = TestBed.inject(OnboardingProgressService);
  });

  it.each([
    [5, [1, 3], { status: 'in_progress', currentStep: 5, completedSteps: [1, 2, 3, 4] }],
    [12, [], { status: 'in_progress', currentStep: 9, completedSteps: [1, 2, 3, 4, 5, 6, 7, 8] }],
    [0, [], { status: 'in_progress', currentStep: 1, completedSteps: [] }],
    [2, [1, 5, 6], { status: 'in_progress', currentStep: 2, completedSteps: [1, 5, 6] }],
  ])('step %d over completed %j saves %j', async (step, completed, expected) => {
    service.progress.set({ status: 'in_progress', currentStep: 6, completedSteps: completed });
    await service.setStep(step);
    expect(authPutStrict).toHaveBeenCalledWith('/settings/onboarding-progress', { value: expected });
    expect(service.progress()).toEqual(expected);
  });

  it('keeps the known progress when the save fails', async () => {
    const known = { status: 'in_progress' as const, currentStep: 3, completedSteps: [1, 2] };
    service.progress.set(known);
    authPutStrict.mockRejectedValue(new Error('offline'));
    await expect(service.setStep(4)).rejects.toThrow('offline');
    expect(service.progress()).toBe(known);
  });
});
