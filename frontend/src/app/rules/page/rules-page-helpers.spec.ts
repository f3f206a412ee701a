import { describe, expect, it } from 'vitest';
import { TimeWindow } from '../../core/daemon/daemon-protocol';
import { PlanRule } from '../../core/plan/plan-records';
import { isBlockedByEtWindow, resetLabel } from './eastern-rules-time';
import { clampPlanValue, planCoverage, planDraftRows, planReviewBody, signedPlanBreachAction, signedPlanCanClose } from './plan-review';
import { PlanProposal } from './rules-page.state';
import { deferralNotice } from './rules-publisher';
import { defaultRules, readBreachAction, readDirtyRules, readPendingPlanAdoption, readRulesMap } from './rules-storage';
import { signedMoney } from './rules.component';
import { protectNowBody } from './rules-editor';
import { statusLabel } from './status-label';

const OVERNIGHT: TimeWindow = { days: 31, start_min: 1080, end_min: 570 };

describe('isBlockedByEtWindow', () => {
  it.each([
    ['Friday 18:00 ET', '2026-03-06T23:00:00Z', true],
    ['Tuesday 2:00 ET, Monday bit set', '2026-03-03T07:00:00Z', true],
    ['Saturday 2:00 ET, Friday bit set', '2026-03-07T07:00:00Z', true],
    ['Monday 2:00 ET, Sunday bit not set', '2026-03-02T07:00:00Z', false],
    ['Sunday 2:00 ET, Saturday bit not set', '2026-03-01T07:00:00Z', false],
    ['weekday 12:00 ET', '2026-03-04T17:00:00Z', false],
    // Around the spring change (8 March 2026) and the autumn change (1 November 2026).
    ['Monday 9 March 9:29 EDT', '2026-03-09T13:29:00Z', false],
    ['Friday 6 March 9:29 EST', '2026-03-06T14:29:00Z', true],
    ['Friday 6 March 9:30 EST', '2026-03-06T14:30:00Z', false],
    ['Tuesday 10 March 9:29 EDT', '2026-03-10T13:29:00Z', true],
    ['Tuesday 10 March 9:30 EDT', '2026-03-10T13:30:00Z', false],
    ['Friday 30 October 18:00 EDT', '2026-10-30T22:00:00Z', true],
    ['Friday 30 October 17:59 EDT', '2026-10-30T21:59:00Z', false],
    ['Monday 2 November 18:00 EST', '2026-11-02T23:00:00Z', true],
    ['Monday 2 November 17:59 EST', '2026-11-02T22:59:00Z', false],
  ])('%s', (_name, instant, expected) => {
    expect(isBlockedByEtWindow([OVERNIGHT], new Date(instant))).toBe(expected);
  });

  it.each([
    ['a window with equal start and end runs a whole day', { days: 4, start_min: 600, end_min: 600 }, '2026-03-04T23:00:00Z', true],
    ['no windows', null, '2026-03-04T23:00:00Z', false],
  ])('%s', (_name, window, instant, expected) => {
    expect(isBlockedByEtWindow(window ? [window] : [], new Date(instant))).toBe(expected);
  });
});

describe('resetLabel and the deferral notice', () => {
  const now = Date.parse('2026-11-02T04:30:00Z'); // 23:30 on 1 November in New York
  it.each([
    [null, '5:00 PM ET'],
    ['not a time', '5:00 PM ET'],
    ['2026-11-01T22:00:00Z', '5:00 PM ET today'],
    ['2026-11-02T22:00:00Z', '5:00 PM ET tomorrow'],
  ])('%s', (effectiveAt, expected) => {
    expect(resetLabel(effectiveAt, now)).toBe(expected);
  });

  it('names the reset in the notice', () => {
    expect(deferralNotice('2026-11-01T22:00:00Z', now)).toBe(
      "Some of your changes loosen today's rules — they take effect at 5:00 PM ET today. Today's stricter rules stay armed.",
    );
  });
});

describe('statusLabel', () => {
  const rules = defaultRules();
  rules.max_daily_loss = { enabled: true, value: 500 };
  rules.max_trades = { enabled: true, value: 10 };
  const onlyTime = defaultRules();
  onlyTime.block_lunch = { enabled: true, value: 0 };
  const profit = defaultRules();
  profit.daily_profit_target = { enabled: true, value: 250.5 };

  it.each([
    ['locked first', true, true, true, rules, true, 'Breached — accounts locked'],
    ['then a pending breach', false, true, true, rules, true, 'Rule broken — waiting for open positions to close'],
    ['not armed', false, false, false, defaultRules(), true, 'Inactive'],
    ['loss and trades', false, false, true, rules, true, 'Armed (locks at -$500 loss or 10 trades)'],
    ['profit alone', false, false, true, profit, true, 'Armed (locks at +$250.5 profit)'],
    ['only a time rule', false, false, true, onlyTime, true, 'Armed (locks at )'],
    ['saved, the service has not taken them', false, false, true, rules, false, 'Saved to your account; not yet in force on this computer'],
    ['nothing saved to be in force', false, false, false, defaultRules(), false, 'Inactive'],
    ['a lock holds whatever the service took', true, false, true, rules, false, 'Breached — accounts locked'],
  ])('%s', (_name, locked, pending, armed, map, inForce, expected) => {
    expect(statusLabel(locked, pending, armed, map, inForce)).toBe(expected);
  });
});

describe('stored rules page state', () => {
  it('reads the rules map over the defaults without clamping', () => {
    const rules = readRulesMap(
      JSON.stringify({ max_daily_loss: { enabled: 1, value: 20000 }, max_trades: { enabled: true, value: 0 }, cooldown: { value: 'x' }, other: {} }),
    );
    expect(rules.max_daily_loss).toEqual({ enabled: true, value: 20000 });
    expect(rules.max_trades).toEqual({ enabled: true, value: 10 });
    expect(rules.cooldown).toEqual({ enabled: false, value: 10 });
    expect(readRulesMap('{oops')).toEqual(defaultRules());
  });

  it.each([
    ['close_then_block', 'close_then_block'],
    ['CLOSE_THEN_BLOCK', 'wait_until_flat'],
    [null, 'wait_until_flat'],
  ])('breach action %s', (text, expected) => expect(readBreachAction(text)).toBe(expected));

  it.each([
    ['["max_trades","breach_action","nope",4,"max_trades"]', ['max_trades', 'breach_action']],
    ['{"max_trades":true}', []],
    ['not json', []],
  ])('dirty ids from %s', (text, expected) => expect([...readDirtyRules(text)]).toEqual(expected));

  it.each([
    ['{"id":"p1","ruleIds":["max_trades","cooldown","max_trades"],"canonicalVersion":3}', { id: 'p1', ruleIds: ['max_trades', 'cooldown'], canonicalVersion: 3 }],
    ['{"id":"p1","ruleIds":[]}', { id: 'p1', ruleIds: [] }],
    ['{"id":"","ruleIds":[]}', null],
    ['{"id":"p1","ruleIds":["psi_guard"]}', null],
    ['{"id":"p1","ruleIds":["cooldown"],"canonicalVersion":0}', null],
    ['{"id":"p1","ruleIds":["cooldown"],"canonicalVersion":1.5}', null],
    ['', null],
  ])('pending plan adoption %s', (text, expected) => expect(readPendingPlanAdoption(text)).toEqual(expected));
});

describe('page texts', () => {
  it.each([
    [-1234.5, '-$1,234.50'],
    [0, '$0.00'],
    [98765.432, '$98,765.43'],
  ])('money %d', (value, expected) => expect(signedMoney(value)).toBe(expected));

  it.each([
    [1, 'It is outside your selected trading hours (9:30 AM - 4:00 PM ET). Saving will block broker access now.'],
    [7, 'It is outside your selected trading hours (your chosen hours ET). Saving'],
  ])('protect-now body for option %d', (value, start) => expect(protectNowBody(value).startsWith(start)).toBe(true));
});

describe('plan review helpers', () => {
  const scope = (broker: string, account: string, enforcementMode = 'observe') => ({ broker, account, currency: 'USD', enforcementMode });
  const planRule = (id: string, value: number, mode = 'observe', breachAction: PlanRule['breachAction'] = 'wait_until_flat'): PlanRule => ({
    id,
    value,
    scope: scope('tradovate', '12345', mode),
    breachAction,
    reason: `why ${id}`,
  });

  it.each<[string, PlanProposal, string]>([
    ['plan scope', { scope: { broker: 'tradovate', account: '12345' }, rules: [] }, 'Tradovate A12345'],
    ['empty plan broker wins over the rule', { scope: { broker: '', account: '' }, rules: [planRule('max_trades', 3)] }, 'Selected broker'],
    ['first rule when the plan has no scope', { rules: [planRule('max_trades', 3)] }, 'Tradovate A12345'],
    ['neither', { rules: [] }, 'Selected broker'],
  ])('coverage: %s', (_name, plan, expected) => expect(planCoverage(plan, (account) => `A${account}`)).toBe(expected));

  it.each<[string, PlanRule[], boolean, string]>([
    ['all closing modes asking to close', [planRule('max_trades', 3, 'hard', 'close_then_block'), planRule('cooldown', 5, 'mcp_close', 'close_then_block')], true, 'close_then_block'],
    ['one asking to wait', [planRule('max_trades', 3, 'hard', 'close_then_block'), planRule('cooldown', 5, 'hard')], true, 'wait_until_flat'],
    ['one observed broker', [planRule('max_trades', 3, 'hard', 'close_then_block'), planRule('cooldown', 5, 'observe', 'close_then_block')], false, 'wait_until_flat'],
    ['no rules', [], false, 'wait_until_flat'],
  ])('breach action: %s', (_name, rules, canClose, action) => {
    expect(signedPlanCanClose(rules)).toBe(canClose);
    expect(signedPlanBreachAction(rules)).toBe(action);
  });

  it.each<[string, unknown, number]>([
    ['max_daily_loss', 20000, 10000],
    ['max_daily_loss', '300', 500],
    ['cooldown', Number.NaN, 10],
    ['max_trades', 0, 1],
    ['unknown_rule', 'x', 0],
    ['unknown_rule', 7, 7],
  ])('clampPlanValue(%s, %s)', (id, value, expected) => expect(clampPlanValue(id, value)).toBe(expected));

  it('builds the body and the draft rows', () => {
    const rules = [planRule('max_trades', 3), planRule('max_losses', 2), planRule('cooldown', 15), planRule('max_daily_loss', 400), planRule('daily_profit_target', 800), planRule('psi_guard', 35)];
    expect(planReviewBody({ scope: { broker: 'tradovate', account: '' }, rules }, rules, String)).toBe(
      '3 trades; 2 losses in a row; 15 minute break after a loss; $400 daily loss; $800 daily goal; 35. Covers selected account. ' +
        'Wait until your open trade is closed, then block. Approving publishes this complete plan once. Looser changes wait until the next 5 PM ET reset.',
    );
    expect(planDraftRows([planRule('max_daily_loss', 400), planRule('cooldown', 15), planRule('max_trades', 3), planRule('nope', 1)])).toEqual([
      { id: 'max_daily_loss', name: 'Daily Loss Limit', value: 400, min: 50, max: 10000, unit: '$', reason: 'why max_daily_loss' },
      { id: 'cooldown', name: 'Revenge Cooldown', value: 15, min: 1, max: 60, unit: 'min', reason: 'why cooldown' },
      { id: 'max_trades', name: 'Max Daily Trades', value: 3, min: 1, max: 50, unit: '', reason: 'why max_trades' },
    ]);
  });
});
