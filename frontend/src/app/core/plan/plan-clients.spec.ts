import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthService } from '../session/auth.service';
import { AnalysisJobService, JOB_FAILED, JOB_MAX_POLLS, JOB_NOT_STARTED, JOB_POLL_MS, JOB_TOO_LONG } from './analysis-job.service';
import { HISTORY_NOT_READY, PLAN_NOT_READY, ProtectionPlanService } from './protection-plan.service';
import { RULE_REVIEW_NOT_COMPLETED, RuleReviewService } from './rule-review.service';

describe('plan clients', () => {
  const authGet = vi.fn();
  const authPostStrict = vi.fn();
  const authPutStrict = vi.fn();

  beforeEach(() => {
    authGet.mockReset().mockResolvedValue(null);
    authPostStrict.mockReset().mockResolvedValue(null);
    authPutStrict.mockReset().mockResolvedValue(null);
    TestBed.configureTestingModule({ providers: [{ provide: AuthService, useValue: { authGet, authPostStrict, authPutStrict } }] });
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.useRealTimers();
  });

  describe('AnalysisJobService.run', () => {
    const jobs = () => TestBed.inject(AnalysisJobService);

    it.each([
      ['no success flag', { data: { id: 'j1' } }],
      ['no job id', { success: true, data: {} }],
    ])('fails to start with %s', async (_name, reply) => {
      authPostStrict.mockResolvedValue(reply);
      await expect(jobs().run('plan', {})).rejects.toThrow(JOB_NOT_STARTED);
    });

    it('keeps polling through failed polls and a completion without result id, then resolves the result', async () => {
      vi.useFakeTimers();
      authPostStrict.mockResolvedValue({ success: true, data: { id: 'j/1' } });
      authGet
        .mockResolvedValueOnce(null)
        .mockResolvedValueOnce({ success: true, data: { status: 'completed' } })
        .mockResolvedValueOnce({ success: true, data: { status: 'running' } })
        .mockResolvedValueOnce({ success: true, data: { status: 'completed', resultId: 'r1' } });
      const result = jobs().run('report', { month: '2026-11' });
      await vi.advanceTimersByTimeAsync(JOB_POLL_MS * 3);
      await expect(result).resolves.toBe('r1');
      expect(authGet).toHaveBeenCalledTimes(4);
      expect(authGet.mock.calls[0][0]).toBe('/rule-lab/jobs/j%2F1');
      expect(authPostStrict).toHaveBeenCalledWith('/rule-lab/jobs', { kind: 'report', input: { month: '2026-11' } });
    });

    it('ends with the failure text when the job fails', async () => {
      authPostStrict.mockResolvedValue({ success: true, data: { id: 'j1' } });
      authGet.mockResolvedValue({ success: true, data: { status: 'failed' } });
      await expect(jobs().run('plan', {})).rejects.toThrow(JOB_FAILED);
    });

    it('gives up after exactly 240 polls', async () => {
      vi.useFakeTimers();
      authPostStrict.mockResolvedValue({ success: true, data: { id: 'j1' } });
      authGet.mockResolvedValue({ success: true, data: { status: 'running' } });
      const result = jobs().run('plan', {});
      const settled = result.catch((failure: Error) => failure.message);
      await vi.advanceTimersByTimeAsync(JOB_POLL_MS * (JOB_MAX_POLLS - 1));
      expect(authGet).toHaveBeenCalledTimes(JOB_MAX_POLLS);
      await vi.advanceTimersByTimeAsync(JOB_POLL_MS);
      await expect(settled).resolves.toBe(JOB_TOO_LONG);
      expect(authGet).toHaveBeenCalledTimes(JOB_MAX_POLLS);
    });
  });

  describe('ProtectionPlanService', () => {
    const plans = () => TestBed.inject(ProtectionPlanService);

    it('keeps the known import when a started import answers without success', async () => {
      const service = plans();
      const known = { status: 'completed' } as never;
      service.historyImport.set(known);
      authPostStrict.mockResolvedValue({ success: false, data: { status: 'running' } });
      await expect(service.startHistoryImport()).rejects.toThrow(HISTORY_NOT_READY);
      expect(service.historyImport()).toBe(known);
      expect(service.error()).toBe(HISTORY_NOT_READY);
      expect(service.busy()).toBe(false);
    });

    it('fails a generated plan whose plan cannot be loaded, and clears the plan', async () => {
      const service = plans();
      service.plan.set({ id: 'old' } as never);
      vi.spyOn(TestBed.inject(AnalysisJobService), 'run').mockResolvedValue('p 9');
      authGet.mockResolvedValue(null);
      await expect(service.generatePlan({ broker: 'tradovate', account: '1', currency: 'USD' })).rejects.toThrow(PLAN_NOT_READY);
      expect(authGet).toHaveBeenCalledWith('/rule-lab/plans/p%209');
      expect(service.plan()).toBeNull();
    });
  });

  describe('RuleReviewService.adopt', () => {
    it('gives the data, fails with the fixed text without it, and passes a request error on', async () => {
      const reviews = TestBed.inject(RuleReviewService);
      authPostStrict.mockResolvedValueOnce({ success: true, data: { ok: 1 } });
      await expect(reviews.adopt('r1', 4)).resolves.toEqual({ ok: 1 });
      expect(authPostStrict).toHaveBeenCalledWith('/rule-lab/reviews/r1/adopt', { canonicalVersion: 4 });
      authPostStrict.mockResolvedValueOnce({ success: true });
      await expect(reviews.adopt('r1', 4)).rejects.toThrow(RULE_REVIEW_NOT_COMPLETED);
      authPostStrict.mockRejectedValueOnce(new Error('Http failure response: 500'));
      await expect(reviews.adopt('r1', 4)).rejects.toThrow('Http failure response: 500');
    });
  });
});
