import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RuleConfig, TimeWindow } from '../../core/daemon/daemon-protocol';
import { DaemonService } from '../../core/daemon/daemon.service';
import { AuthService } from '../../core/session/auth.service';
import { DeviceRulesDocument, CloudRulesService, DeviceRulesWriteResult } from '../../core/cloud/cloud-rules.service';
import { LockStateService } from '../../lock/lock-state.service';
import { ProtectionPlanService } from '../../core/plan/protection-plan.service';
import { RuleReviewService } from '../../core/plan/rule-review.service';
import { findRule } from '../rule-catalogue';
import { toDaemonRules } from '../rule-model';
import { RULE_REVIEW_UNAVAILABLE, RuleReviewFlow } from './rule-review-flow';
import { RulesEditor } from './rules-editor';
import { RulesPageState } from './rules-page.state';
import { NOT_SYNCED_TEXT, PLAN_RECEIPT_RETRY_TEXT, REVIEW_RECEIPT_RETRY_TEXT, RulesPublisher } from './rules-publisher';
import { DIRTY_RULES_KEY, EFFECTIVE_RULES_KEY, PENDING_PLAN_ADOPTION_KEY, RULES_KEY } from './rules-storage';

const rule = (id: string) => findRule(id)!;
const cloudRules = (entries: Array<[string, number]>, breach = 'wait_until_flat', extra: TimeWindow[] = []): RuleConfig =>
  toDaemonRules(entries.map(([rule_id, value]) => ({ rule_id, enabled: true, value })), breach, extra);
const doc = (rules: RuleConfig | null, version: number, pending: DeviceRulesDocument['pending'] = null): DeviceRulesDocument => ({ rules, pending, version });
const saved = (version: number, deferred: unknown[] = [], effectiveAt: string | null = null): DeviceRulesWriteResult => ({ kind: 'saved', version, deferred, effectiveAt });

/** Lets every queued promise of the page settle. */
async function settle(): Promise<void> {
  for (let turn = 0; turn < 30; turn++) await Promise.resolve();
}

describe('rules page', () => {
  const locked = signal(false);
  const setRules = vi.fn();
  const fetchDeviceRulesFull = vi.fn();
  const putDeviceRules = vi.fn();
  const loadReview = vi.fn();
  const adopt = vi.fn();
  const loadPlanReview = vi.fn();
  const adoptPlanReview = vi.fn();
  const navigateByUrl = vi.fn();
  let state: RulesPageState;
  let editor: RulesEditor;
  let publisher: RulesPublisher;
  let reviews: RuleReviewFlow;

  function create(): void {
    TestBed.configureTestingModule({
      providers: [
        RulesPageState,
        RulesPublisher,
        RulesEditor,
        RuleReviewFlow,
        { provide: AuthService, useValue: { user: signal({ user_id: 'u1' }) } },
        { provide: LockStateService, useValue: { effectiveAnyLocked: locked } },
        { provide: DaemonService, useValue: { status: signal(null), feed: signal(null), setRules, startFeedPolling: vi.fn() } },
        { provide: CloudRulesService, useValue: { fetchDeviceRulesFull, putDeviceRules } },
        { provide: RuleReviewService, useValue: { load: loadReview, adopt } },
        { provide: ProtectionPlanService, useValue: { loadPlanReview, adoptPlanReview } },
        { provide: Router, useValue: { navigateByUrl } },
      ],
    });
    state = TestBed.inject(RulesPageState);
    editor = TestBed.inject(RulesEditor);
    publisher = TestBed.inject(RulesPublisher);
    reviews = TestBed.inject(RuleReviewFlow);
  }

  const sentRules = (): RuleConfig => setRules.mock.lastCall![0];
  const writtenRules = (): RuleConfig => putDeviceRules.mock.lastCall![0];

  beforeEach(() => {
    localStorage.clear();
    locked.set(false);
    for (const mock of [setRules, fetchDeviceRulesFull, putDeviceRules, loadReview, adopt, loadPlanReview, adoptPlanReview, navigateByUrl]) mock.mockReset();
    setRules.mockResolvedValue({});
    fetchDeviceRulesFull.mockResolvedValue(doc(null, 0));
    putDeviceRules.mockImplementation(async (_rules: RuleConfig, base: number) => saved(base + 1));
    adopt.mockResolvedValue({});
    adoptPlanReview.mockResolvedValue({});
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.useRealTimers();
  });

  describe('editing and staging', () => {
    beforeEach(() => create());

    it('keeps the first baseline when a rule is switched off and on again, and sends nothing before saving', () => {
      state.rules.update((rules) => ({ ...rules, max_trades: { enabled: true, value: 4 } }));
      editor.toggle(rule('max_trades'), false);
      editor.setValue(rule('max_trades'), '7');
      editor.toggle(rule('max_trades'), false);
      expect(state.staged()).toEqual(['max_trades']);
      expect(state.stagedBaselines.get('max_trades')).toEqual({ enabled: true, value: 4 });
      expect(state.rules().max_trades).toEqual({ enabled: true, value: 7 });
      expect(state.manualDraftPending()).toBe(true);
      expect(setRules).not.toHaveBeenCalled();
      expect(putDeviceRules).not.toHaveBeenCalled();
    });

    it('shows the saved rules as armed and active, never an edit that is not saved yet', async () => {
      state.rules.update((rules) => ({ ...rules, max_trades: { enabled: true, value: 4 } }));
      expect(state.statusLabel()).toBe('Armed (locks at 4 trades)');
      editor.setValue(rule('max_trades'), '9');
      editor.toggle(rule('max_daily_loss'), false);
      editor.setValue(rule('max_daily_loss'), '400');
      expect([state.isEnabled('max_daily_loss'), state.isActive('max_daily_loss')]).toEqual([true, false]);
      expect(state.statusLabel()).toBe('Armed (locks at 4 trades)');

      editor.toggle(rule('max_trades'), false);
      expect(state.statusLabel()).toBe('Armed (locks at 4 trades)');
      expect(state.isActive('max_trades')).toBe(true);

      editor.saveRules();
      await settle();
      expect(state.statusLabel()).toBe('Armed (locks at -$400 loss)');
      expect([state.isActive('max_daily_loss'), state.isActive('max_trades')]).toEqual([true, false]);
    });

    it('shows nothing armed while the only rule switched on is not saved', () => {
      editor.toggle(rule('max_daily_loss'), false);
      expect(state.armed()).toBe(false);
      expect(state.statusLabel()).toBe('Inactive');
    });

    it('keeps the breach action staged when set back to its baseline', () => {
      editor.setBreachAction('close_then_block');
      editor.setBreachAction('wait_until_flat');
      expect(state.staged()).toEqual(['breach_action']);
      expect(state.stagedBreachActionBaseline).toBe('wait_until_flat');
    });

    it.each([
      ['above the maximum', '20000', 10000],
      ['empty', '', 50],
      ['a fraction', '123.45', 123.45],
    ])('clamps a typed value %s', (_name, text, expected) => {
      editor.setValue(rule('max_daily_loss'), text);
      expect(state.rules().max_daily_loss.value).toBe(expected);
    });

    it('does nothing when saving with nothing staged', async () => {
      editor.saveRules();
      await settle();
      expect(setRules).not.toHaveBeenCalled();
    });

    it.each([
      ['8:00 ET on a weekday asks first', '2026-03-04T13:00:00Z', true],
      ['10:00 ET on a weekday publishes at once', '2026-03-04T15:00:00Z', false],
    ])('trading hours switched on at %s', async (_name, now, asks) => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date(now));
      editor.toggle(rule('trading_hours'), false);
      editor.saveRules();
      await settle();
      if (asks) {
        expect(editor.confirmDialog()?.title).toBe('Turn on protection now?');
        expect(editor.confirmDialog()?.body).toContain('(9:30 AM - 4:00 PM ET)');
        expect(setRules).not.toHaveBeenCalled();
        editor.cancelConfirm();
        expect(state.staged()).toEqual(['trading_hours']);
      } else {
        expect(editor.confirmDialog()).toBeNull();
        expect(setRules).toHaveBeenCalledTimes(1);
        expect(state.staged()).toEqual([]);
      }
    });

    it('never asks when trading hours are saved switched off', async () => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date('2026-03-04T13:00:00Z'));
      state.rules.update((rules) => ({ ...rules, trading_hours: { enabled: true, value: 1 } }));
      editor.toggle(rule('trading_hours'), false);
      editor.saveRules();
      expect(editor.confirmDialog()).toBeNull();
    });

    it('freezes manual editing while locked', () => {
      locked.set(true);
      editor.toggle(rule('max_trades'), false);
      editor.setValue(rule('max_trades'), '3');
      editor.setBreachAction('close_then_block');
      editor.applyPreset({ id: 'p', name: 'P', blurb: '', icon: 'flame', values: {} });
      expect(state.staged()).toEqual([]);
      expect(editor.confirmDialog()).toBeNull();
      expect(state.rules().max_trades.enabled).toBe(false);
    });

    it('applies a preset on approval: named rules on and clamped, the rest off with their values, all committed', async () => {
      state.rules.update((rules) => ({ ...rules, max_trades: { enabled: true, value: 6 } }));
      editor.applyPreset({ id: 'x', name: 'Test', blurb: '', icon: 'flame', values: { max_daily_loss: 20000, cooldown: 5 } });
      expect(editor.confirmDialog()?.title).toBe('Apply the Test preset?');
      editor.acceptConfirm();
      await settle();
      expect(state.rules().max_daily_loss).toEqual({ enabled: true, value: 10000 });
      expect(state.rules().max_trades).toEqual({ enabled: false, value: 6 });
      expect(sentRules()).toMatchObject({ loss_limit: 10000, cooldown_minutes: 5, max_trades: null });
      expect(writtenRules()).toEqual(sentRules());
      expect(state.dirty().size).toBe(0);
    });
  });

  describe('publication', () => {
    it('pushes the stricter merge to the service and writes the cloud with the version it read', async () => {
      localStorage.setItem(`${EFFECTIVE_RULES_KEY}:u1`, JSON.stringify(cloudRules([['max_daily_loss', 500]])));
      create();
      fetchDeviceRulesFull.mockResolvedValue(doc(cloudRules([['max_daily_loss', 500]]), 3));
      editor.setValue(rule('max_daily_loss'), '300');
      editor.toggle(rule('max_daily_loss'), false);
      editor.saveRules();
      await settle();

      expect(sentRules().loss_limit).toBe(300);
      expect(sentRules()).toEqual(stored(EFFECTIVE_RULES_KEY));
      expect(putDeviceRules).toHaveBeenCalledTimes(1);
      expect(putDeviceRules.mock.lastCall![1]).toBe(3);
      expect(writtenRules().loss_limit).toBe(300);
      expect(state.dirty().size).toBe(0);
      expect(JSON.parse(localStorage.getItem(`${RULES_KEY}:u1`)!).max_daily_loss).toEqual({ enabled: true, value: 300 });
    });

    it('keeps a loosened limit from the service, writes it to the cloud and shows the deferral', async () => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date('2026-03-04T15:00:00Z'));
      create();
      fetchDeviceRulesFull.mockResolvedValue(doc(cloudRules([['max_daily_loss', 500]]), 2));
      await publisher.syncFromCloud();
      putDeviceRules.mockResolvedValue(saved(3, ['loss_limit'], '2026-03-04T22:00:00Z'));
      editor.toggle(rule('max_daily_loss'), false);
      editor.saveRules();
      await settle();
      expect(sentRules().loss_limit).toBe(500);
      expect(writtenRules().loss_limit).toBeNull();
      expect(state.pendingNotice()).toMatch(/take effect at 5:00 PM ET today\. /);
    });

    it('reads the cloud again on a conflict and retries once, then keeps the ids owed after a second conflict', async () => {
      create();
      fetchDeviceRulesFull.mockResolvedValueOnce(doc(null, 4)).mockResolvedValue(doc(cloudRules([['psi_guard', 30]]), 6));
      putDeviceRules.mockResolvedValueOnce({ kind: 'conflict' }).mockImplementation(async (_r: RuleConfig, base: number) => saved(base + 1));
      editor.toggle(rule('max_trades'), false);
      editor.saveRules();
      await settle();
      expect(putDeviceRules.mock.calls.map((call) => call[1])).toEqual([4, 6]);
      expect(writtenRules()).toMatchObject({ max_trades: 10, psi_below: 30 });
      expect(state.appliedRulesVersion).toBe(7);

      putDeviceRules.mockResolvedValue({ kind: 'conflict' });
      editor.toggle(rule('cooldown'), false);
      editor.saveRules();
      await settle();
      expect(state.error()).toBe(NOT_SYNCED_TEXT);
      expect([...state.dirty()]).toEqual(['cooldown']);
      expect(JSON.parse(localStorage.getItem(`${DIRTY_RULES_KEY}:u1`)!)).toEqual(['cooldown']);
    });

    it('takes over newer cloud rules except dirty and staged ones, shows pending rules with the values in force, never clamped', async () => {
      create();
      state.rules.update((rules) => ({ ...rules, max_trades: { enabled: true, value: 2 } }));
      state.addDirty(['max_trades']);
      editor.setBreachAction('close_then_block');
      editor.setValue(rule('cooldown'), '20');
      const inForce = cloudRules([['max_daily_loss', 20000], ['psi_guard', 35], ['max_trades', 9]], 'wait_until_flat');
      const pending = cloudRules([['max_daily_loss', 20000], ['max_trades', 9], ['cooldown', 3]], 'wait_until_flat');
      fetchDeviceRulesFull.mockResolvedValue(doc(inForce, 5, { rules: pending, effective_at: '2099-01-01T22:00:00Z' }));
      await publisher.syncFromCloud();
      expect(state.rules().max_daily_loss).toEqual({ enabled: true, value: 20000 });
      expect(state.rules().psi_guard).toEqual({ enabled: false, value: 35 });
      expect(state.rules().max_trades).toEqual({ enabled: true, value: 2 });
      expect(state.rules().cooldown.value).toBe(20);
      expect(state.breachAction()).toBe('close_then_block');
      expect(state.pendingNotice()).toMatch(/5:00 PM ET tomorrow/);

      state.rules.update((rules) => ({ ...rules, max_daily_loss: { enabled: true, value: 1 } }));
      await publisher.syncFromCloud();
      expect(state.rules().max_daily_loss.value).toBe(1);
    });

    it('writes back blocked windows that no rule stands for, exactly as the cloud holds them', async () => {
      create();
      const custom: TimeWindow = { days: 3, start_min: 600, end_min: 615 };
      fetchDeviceRulesFull.mockResolvedValue(doc(cloudRules([['block_lunch', 1]], 'wait_until_flat', [custom]), 1));
      editor.toggle(rule('max_trades'), false);
      editor.saveRules();
      await settle();
      expect(writtenRules().time_windows).toEqual([{ days: 31, start_min: 690, end_min: 780 }, custom]);
      expect(sentRules().time_windows).toContainEqual(custom);
    });

    it('sends staged rules to neither road with their new values, while a committed enable goes out', async () => {
      create();
      state.rules.update((rules) => ({ ...rules, max_contracts: { enabled: true, value: 5 } }));
      editor.setValue(rule('max_contracts'), '2');
      editor.toggle(rule('psi_guard'), true);
      editor.acceptConfirm();
      await settle();
      expect(sentRules()).toMatchObject({ max_contracts: 5, psi_below: 40 });
      expect(writtenRules()).toMatchObject({ max_contracts: 5, psi_below: 40 });
      expect(state.staged()).toEqual(['max_contracts']);
      const storedRules = JSON.parse(localStorage.getItem(`${RULES_KEY}:u1`)!);
      expect([storedRules.max_contracts, storedRules.psi_guard]).toEqual([
        { enabled: true, value: 5 },
        { enabled: true, value: 40 },
      ]);
    });
  });

  describe('reviews and plans', () => {
    beforeEach(() => create());

    it('loads a review clamped, approves it with the wait action and adopts it with the version that carried it', async () => {
      loadReview.mockResolvedValue({ id: 'rv1', proposal: { rule: { id: 'max_trades', value: 80 }, scope: { broker: 'tradovate' } } });
      state.breachAction.set('close_then_block');
      await reviews.handleQuery({ review: 'rv1', arm: 'cooldown' });
      expect(state.reviewDraft()).toMatchObject({ ruleId: 'max_trades', value: 50, account: '' });
      expect(editor.confirmDialog()).toBeNull();

      locked.set(true);
      reviews.confirmReviewedRule();
      expect(editor.confirmDialog()?.title).toBe('Turn on Max Daily Trades?');
      expect(editor.confirmDialog()?.body).toContain('50 trades. Covers selected account. Wait until your open trade is closed');
      editor.acceptConfirm();
      await settle();
      expect(state.breachAction()).toBe('wait_until_flat');
      expect(adopt).toHaveBeenCalledWith('rv1', 1);
      expect(state.reviewDraft()).toBeNull();
      expect(state.pendingReview).toBeNull();
    });

    it('keeps a review receipt for the next check when its adoption fails', async () => {
      loadReview.mockResolvedValue({ id: 'rv1', proposal: { rule: { id: 'cooldown', value: 5 } } });
      adopt.mockRejectedValueOnce(new Error('offline'));
      await reviews.loadRuleReview('rv1');
      reviews.confirmReviewedRule();
      editor.acceptConfirm();
      await settle();
      expect(state.error()).toBe(REVIEW_RECEIPT_RETRY_TEXT);
      expect(state.pendingReview?.canonicalVersion).toBe(1);
      await publisher.checkCloudRules();
      expect(adopt).toHaveBeenCalledTimes(2);
      expect(state.pendingReview).toBeNull();
    });

    it.each([
      ['no record', null],
      ['a rule outside the catalogue', { id: 'rv', proposal: { rule: { id: 'nope', value: 1 } } }],
    ])('refuses a review with %s', async (_name, record) => {
      loadReview.mockResolvedValue(record);
      await reviews.loadRuleReview('rv');
      expect(state.error()).toBe(RULE_REVIEW_UNAVAILABLE);
      expect(state.reviewDraft()).toBeNull();
    });

    it('asks before enabling an armed rule from a link, and only scrolls for one already on or unknown', () => {
      reviews.arm('max_losses');
      expect(editor.confirmDialog()?.title).toBe('Enable “Max Consecutive Losses”?');
      editor.cancelConfirm();
      state.rules.update((rules) => ({ ...rules, max_losses: { enabled: true, value: 3 } }));
      reviews.arm('max_losses');
      reviews.arm('nope');
      expect(editor.confirmDialog()).toBeNull();
    });

    it('applies a plan: plan rules replaced, its action taken, the adoption stored, finished and back to setup', async () => {
      state.returnToSetup = true;
      state.rules.update((rules) => ({ ...rules, max_trades: { enabled: true, value: 5 }, psi_guard: { enabled: false, value: 50 } }));
      const scope = { broker: 'tradovate', account: '1', currency: 'USD', enforcementMode: 'hard' };
      loadPlanReview.mockResolvedValue({
        id: 'pr1',
        proposal: {
          rules: [
            { id: 'max_daily_loss', value: '300', scope, breachAction: 'close_then_block', reason: '' },
            { id: 'psi_guard', value: 45, scope, breachAction: 'close_then_block', reason: '' },
            { id: 'mystery', value: 1, scope, breachAction: 'close_then_block', reason: '' },
          ],
        },
      });
      adoptPlanReview.mockRejectedValueOnce(new Error('offline'));
      await reviews.reviewProtectionPlan('pr1');
      expect(state.planDraft()?.rules.map((r) => [r.id, r.value])).toEqual([['max_daily_loss', 500], ['psi_guard', 45]]);
      reviews.reviewPlanDraft();
      editor.acceptConfirm();
      await settle();
      expect(state.rules().max_trades).toEqual({ enabled: false, value: 5 });
      expect(state.rules().psi_guard).toEqual({ enabled: true, value: 45 });
      expect(state.breachAction()).toBe('close_then_block');
      expect(state.error()).toBe(PLAN_RECEIPT_RETRY_TEXT);
      expect(JSON.parse(localStorage.getItem(`${PENDING_PLAN_ADOPTION_KEY}:u1`)!)).toEqual({
        id: 'pr1',
        ruleIds: ['max_trades', 'max_losses', 'cooldown', 'max_daily_loss', 'daily_profit_target'],
        canonicalVersion: 1,
      });
      await publisher.finishPlanAdoption();
      expect(localStorage.getItem(`${PENDING_PLAN_ADOPTION_KEY}:u1`)).toBe('');
      expect(navigateByUrl).toHaveBeenCalledWith('/app/setup');
    });

    it('counts an open review as unsaved', async () => {
      loadReview.mockResolvedValue({ id: 'rv1', proposal: { rule: { id: 'cooldown', value: 5 } } });
      await reviews.loadRuleReview('rv1');
      expect(state.hasUnsavedChanges()).toBe(true);
      expect(state.manualDraftPending()).toBe(false);
    });
  });

  function stored(key: string): unknown {
    return JSON.parse(localStorage.getItem(`${key}:u1`)!);
  }
});

describe('a stored plan receipt at page start', () => {
  it('is finished after the first sync, even after a restart', async () => {
    localStorage.setItem(`${PENDING_PLAN_ADOPTION_KEY}:u1`, JSON.stringify({ id: 'pr9', ruleIds: ['cooldown'], canonicalVersion: 4 }));
    const adoptPlanReview = vi.fn().mockResolvedValue({});
    TestBed.configureTestingModule({
      providers: [
        RulesPageState,
        RulesPublisher,
        { provide: AuthService, useValue: { user: signal({ user_id: 'u1' }) } },
        { provide: LockStateService, useValue: { effectiveAnyLocked: signal(false) } },
        { provide: DaemonService, useValue: { status: signal(null), feed: signal(null), setRules: vi.fn(), startFeedPolling: vi.fn() } },
        { provide: CloudRulesService, useValue: { fetchDeviceRulesFull: vi.fn().mockResolvedValue(null), putDeviceRules: vi.fn() } },
        { provide: RuleReviewService, useValue: {} },
        { provide: ProtectionPlanService, useValue: { adoptPlanReview } },
        { provide: Router, useValue: { navigateByUrl: vi.fn() } },
      ],
    });
    TestBed.inject(RulesPublisher).start();
    await settle();
    expect(adoptPlanReview).toHaveBeenCalledWith('pr9', 4);
    TestBed.resetTestingModule();
  });
});
