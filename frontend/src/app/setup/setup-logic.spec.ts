import { describe, expect, it } from 'vitest';
import { OnboardingProgress } from './onboarding-progress.service';
import { HistoryImport, HistorySource, PlanRule, ProtectionPlan } from '../core/plan/plan-records';
import { historyPeriodLabel, visibleSources, periodLabel } from './history-rows';
import { canCloseScope, draftBreachAction, draftRules, moveDraft, planSource, ruleValueFrom } from './plan-draft';
import { AccountSnapshot } from '../core/daemon/daemon-protocol';
import { canAdvance, rerunsJourney, setupEntry, stepDots } from './setup-journey';

const progress = (currentStep: number, status: OnboardingProgress['status'] = 'in_progress', completedSteps: number[] = []) => ({
  status,
  currentStep,
  completedSteps,
});
const source = (over: Partial<HistorySource> = {}): HistorySource => ({
  broker: 'tradovate',
  label: 'Main',
  account: 'A1',
  currency: 'USD',
  connected: true,
  enforcementMode: 'hard',
  eligibleTrades: 10,
  ...over,
});
const history = (sources: HistorySource[]): HistoryImport =>
  ({ status: 'completed', progress: { sources, currencies: [], eligibleTrades: 0, sessions: 0, ineligibleRows: 0, checkedAt: '', evidence: '', missingSources: [] } }) as HistoryImport;
const rule = (over: Partial<PlanRule> = {}): PlanRule => ({
  id: 'max_trades',
  value: 5,
  scope: { broker: 'tradovate', account: 'A1', currency: 'USD', enforcementMode: 'hard' },
  breachAction: 'close_then_block',
  reason: 'r',
  ...over,
});
const plan = { scope: rule().scope } as ProtectionPlan;

describe('setup journey', () => {
  it.each([
    ['back from the broker page', progress(7), { brokerConnectedReturn: true, connected: true, rulesArmed: true }, { kind: 'broker-connected' }],
    ['saved at 3 with a broker connected', progress(3), { brokerConnectedReturn: false, connected: true, rulesArmed: false }, { kind: 'go-to', step: 4 }],
    ['saved at 3 without a broker', progress(3), { brokerConnectedReturn: false, connected: false, rulesArmed: true }, { kind: 'show', step: 3 }],
    ['saved at 6 with the rules on', progress(6), { brokerConnectedReturn: false, connected: true, rulesArmed: true }, { kind: 'go-to', step: 8 }],
    ['saved at 7 with the rules on', progress(7), { brokerConnectedReturn: false, connected: true, rulesArmed: true }, { kind: 'go-to', step: 8 }],
    ['saved at 7 waiting for the rules', progress(7), { brokerConnectedReturn: false, connected: true, rulesArmed: false }, { kind: 'show', step: 7 }],
    ['completed', progress(9, 'completed', [1, 2, 3, 4, 5, 6, 7, 8, 9]), { brokerConnectedReturn: false, connected: true, rulesArmed: true }, { kind: 'show', step: 9 }],
  ])('resumes %s', (_, saved, facts, entry) => {
    expect(setupEntry(saved as OnboardingProgress, facts)).toEqual(entry);
  });

  it('runs the journey anew only for a user who finished once and is back in progress', () => {
    expect(rerunsJourney(progress(4, 'in_progress', [1, 2, 3, 9]))).toBe(true);
    expect(rerunsJourney(progress(4, 'in_progress', [1, 2, 3]))).toBe(false);
    expect(rerunsJourney(progress(9, 'completed', [9]))).toBe(false);
  });

  it.each([
    [1, false, false, true],
    [3, true, true, false],
    [4, false, true, false],
    [4, true, false, true],
    [5, true, false, false],
    [5, false, true, true],
    [6, true, true, false],
    [8, false, false, true],
  ])('step %i with import done %s and plan %s can advance: %s', (step, importCompleted, planLoaded, advance) => {
    expect(canAdvance(step, { importCompleted, planLoaded })).toBe(advance);
  });

  it('marks finished, current and later steps', () => {
    expect(stepDots(3)).toEqual(['done', 'done', 'current', 'later', 'later', 'later', 'later', 'later', 'later']);
  });
});

describe('plan draft', () => {
  it.each([
    ['a hard account keeps closing', 'hard', 'close_then_block'],
    ['an account closing through its bridge keeps closing', 'mcp_close', 'close_then_block'],
    ['a watched-only account is forced to wait', 'observe', 'wait_until_flat'],
  ])('%s', (_, mode, action) => {
    const imported = history([source({ enforcementMode: mode })]);
    const draft = draftRules([rule(), rule({ id: 'cooldown' })], imported);
    expect(draft.map((r) => r.breachAction)).toEqual([action, action]);
    expect(draftBreachAction(draft, plan, imported)).toBe(action);
  });

  it('waits when the account is gone, a rule asks to wait, or the draft is empty', () => {
    expect(canCloseScope(rule().scope, history([source({ connected: false })]))).toBe(false);
    const imported = history([source()]);
    expect(draftBreachAction([rule(), rule({ breachAction: 'wait_until_flat' })], plan, imported)).toBe('wait_until_flat');
    expect(draftBreachAction([], plan, imported)).toBe('wait_until_flat');
  });

  it('moves every rule to another account and back to waiting', () => {
    const moved = moveDraft([rule()], source({ account: 'B2', enforcementMode: 'hard' }));
    expect(moved[0].scope).toEqual({ broker: 'tradovate', account: 'B2', currency: 'USD', enforcementMode: 'hard' });
    expect(moved[0].breachAction).toBe('wait_until_flat');
  });

  // One broker sign-in gives the service a live and a demo login; the cloud lists both.
  const LIVE = 'tradovate/314351a27d00f367/live';
  const DEMO = 'tradovate/314351a27d00f367/demo';
  const fed = (login: string) => ({ id: 7, name: 'A7', balance: 0, pnl: 0, login, demo: login.endsWith('/demo') }) as AccountSnapshot;
  it.each([
    ['the login holding the account, not its empty twin listed first', [LIVE, DEMO], [fed(DEMO)], DEMO],
    ['the first login while the feed lists no account', [LIVE, DEMO], [], LIVE],
    ['an account the cloud names itself, whatever the feed holds', ['A1', DEMO], [fed(DEMO)], 'A1'],
    ['a login of another sign-in, which the feed has not listed yet', ['tradovate/other/live', DEMO], [fed(DEMO)], 'tradovate/other/live'],
  ])('builds the plan for %s', (_, accounts, feedAccounts, expected) => {
    const imported = history([source({ account: 'gone', connected: false }), ...accounts.map((account) => source({ account }))]);
    expect(planSource(imported, feedAccounts)?.account).toBe(expected);
  });

  it.each([
    ['7', 7],
    ['2.5', 2.5],
    ['0', null],
    ['-3', null],
    ['abc', null],
    ['', null],
    ['Infinity', null],
  ])('takes %j as %s', (text, value) => {
    expect(ruleValueFrom(text)).toBe(value);
  });
});

describe('history rows', () => {
  it('gives import sources the capability counts, unknown ones none, sorted by broker, account and currency', () => {
    const imported = history([source({ broker: 'tradovate', account: 'B' }), source({ broker: 'alpaca', account: 'Z' }), source({ account: 'A', currency: 'EUR' })]);
    const rows = visibleSources(imported, { sources: [source({ broker: 'alpaca', account: 'Z', eligibleTrades: 42 })] });
    expect(rows.map((r) => [r.broker, r.account, r.currency, r.eligibleTrades])).toEqual([
      ['alpaca', 'Z', 'USD', 42],
      ['tradovate', 'A', 'EUR', null],
      ['tradovate', 'B', 'USD', null],
    ]);
    expect(visibleSources(history([]), null)).toEqual([]);
  });

  it.each([
    [{ from: '2026-03-03T15:00:00Z', to: '2026-04-01T02:00:00Z' }, 'Trades checked: Mar 3, 2026 to Mar 31, 2026.'],
    [{ from: '2026-03-03T15:00:00Z' }, 'Trade dates are not available yet.'],
    [null, 'Trade dates are not available yet.'],
  ])('labels the period %j', (period, label) => {
    expect(periodLabel(period)).toBe(label);
  });

  // A starter plan is made from the imported history: its dated trades are counted, not called missing.
  it.each([
    [{ eligibleTrades: 28, firstTradeAt: '2026-03-03T15:00:00Z', lastTradeAt: '2026-04-01T02:00:00Z' }, '28 closed trades checked: Mar 3, 2026 to Mar 31, 2026.'],
    [{ eligibleTrades: 1, firstTradeAt: '2026-03-03T15:00:00Z', lastTradeAt: '2026-03-03T15:00:00Z' }, '1 closed trade checked: Mar 3, 2026 to Mar 3, 2026.'],
    [{ eligibleTrades: 0 }, 'Trade dates are not available yet.'],
    [{ eligibleTrades: 5, firstTradeAt: '2026-03-03T15:00:00Z' }, 'Trade dates are not available yet.'],
  ])('labels the imported history %j', (progress, label) => {
    expect(historyPeriodLabel({ ...history([]), progress: { ...history([]).progress, ...progress } })).toBe(label);
  });
});
