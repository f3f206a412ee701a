import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DaemonService } from '../core/daemon/daemon.service';
import { AuthService } from '../core/session/auth.service';
import { CloudRulesService } from '../core/cloud/cloud-rules.service';
import { LockActions } from '../lock/lock-actions.service';
import { LockStateService } from '../lock/lock-state.service';
import { ProtectionPlanService } from '../core/plan/protection-plan.service';
import { CommunityService } from '../journal/data/community.service';
import { TradeHistoryService } from '../journal/data/trade-history.service';
import { AllTimeMetricsComponent } from './all-time-metrics.component';
import { HomePageState, MANUAL_BLOCK_REASON } from './home-page.state';
import { HomeProtectionSummaryComponent } from './protection-summary.component';
import { RecentTradesComponent } from './recent-trades.component';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

const connection = (accountNumber: string) => ({ id: `row-${accountNumber}`, broker: 'alpaca', accountNumber, connected: true, currency: 'USD' });

describe('home page state', () => {
  const daemon = {
    status: signal(null),
    feed: signal(null),
    rules: signal(null),
    busy: signal(false),
    reachable: signal<boolean | null>(true),
    startFeedPolling: vi.fn(),
    getRules: vi.fn(),
    getStatus: vi.fn(),
    applyBlock: vi.fn(),
  };
  const cloud = { fetchDeviceRules: vi.fn(), fetchConnections: vi.fn() };
  const lockActions = { blocking: signal(false), blockGroup: vi.fn(), blockIndependent: vi.fn() };
  const lockState = {
    cloudLockStateKnown: signal(true),
    totalLockout: signal(false),
    anyLocked: signal(false),
    earliestUntil: signal(null),
    deviceLogins: signal([]),
    cloudAccount: vi.fn(),
    accountLocked: vi.fn(),
    daemonBrokerLocked: vi.fn(),
  };

  beforeEach(() => {
    vi.useFakeTimers();
    daemon.getRules.mockReset().mockResolvedValue(null);
    daemon.getStatus.mockReset().mockResolvedValue({});
    daemon.applyBlock.mockReset().mockResolvedValue({});
    cloud.fetchDeviceRules.mockReset().mockResolvedValue(null);
    cloud.fetchConnections.mockReset().mockResolvedValue([]);
    lockActions.blockGroup.mockReset().mockResolvedValue({ engaged: true, error: null });
    lockActions.blockIndependent.mockReset().mockResolvedValue({ engaged: true, error: null });
    lockState.cloudAccount.mockReset().mockReturnValue(null);
    TestBed.configureTestingModule({
      providers: [
        HomePageState,
        { provide: DaemonService, useValue: daemon },
        { provide: CloudRulesService, useValue: cloud },
        { provide: LockActions, useValue: lockActions },
        { provide: LockStateService, useValue: lockState },
      ],
    });
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.useRealTimers();
  });

  const row = (broker: string | null, name = 'ACC-1') => ({ broker, name, demo: false, balance: null, pnl: null, degraded: false });

  it('blocks a service broker with its own target and reads the status after', async () => {
    const state = TestBed.inject(HomePageState);
    await state.blockAccount(row('ninjatrader'));
    const [reason, localAction] = lockActions.blockGroup.mock.calls[0];
    expect(reason).toBe(MANUAL_BLOCK_REASON);
    await localAction();
    expect(daemon.applyBlock).toHaveBeenCalledWith([{ kind: 'ninja_trader' }]);
    expect(daemon.getStatus).toHaveBeenCalledWith(true);

    await state.blockAccount(row(null));
    await lockActions.blockGroup.mock.calls[1][1]();
    expect(daemon.applyBlock).toHaveBeenLastCalledWith([{ kind: 'tradovate' }]);
  });

  it('engages only the cloud group lock for a broker the service cannot block', async () => {
    const state = TestBed.inject(HomePageState);
    await state.blockAccount(row('interactive-brokers'));
    expect(lockActions.blockGroup).toHaveBeenCalledWith(MANUAL_BLOCK_REASON, undefined);
    expect(daemon.getStatus).not.toHaveBeenCalled();
  });

  it('locks an Independent cloud account alone, and the group for the others', async () => {
    const state = TestBed.inject(HomePageState);
    lockState.cloudAccount.mockReturnValueOnce({ rowId: 'row-7', independent: true });
    await state.blockAccount({ ...row('alpaca', 'PA7'), displayName: '  PA7 paper ' });
    expect(lockActions.blockIndependent).toHaveBeenCalledWith('row-7', 'PA7 paper');
    lockState.cloudAccount.mockReturnValueOnce({ rowId: 'row-8', independent: false });
    await state.blockAccount(row('alpaca', 'PA8'));
    expect(lockActions.blockGroup).toHaveBeenCalledWith(MANUAL_BLOCK_REASON);
  });

  it('shows the lock action error, else a failed status read', async () => {
    const state = TestBed.inject(HomePageState);
    lockActions.blockGroup.mockResolvedValueOnce({ engaged: true, error: 'Cloud protection was engaged, but local protection could not start on this device.' });
    daemon.getStatus.mockRejectedValueOnce(new Error('cannot reach daemon'));
    await state.blockAccount(row('tradovate'));
    expect(state.blockError()).toBe('Cloud protection was engaged, but local protection could not start on this device.');

    daemon.getStatus.mockRejectedValueOnce(new Error('cannot reach daemon'));
    await state.blockAccount(row('tradovate'));
    expect(state.blockError()).toBe('cannot reach daemon');

    lockActions.blockGroup.mockResolvedValueOnce({ engaged: false, error: null });
    await state.blockAccount(row('tradovate'));
    expect(state.blockError()).toBeNull();
  });

  it('applies only the newest connections answer, and keeps the last accounts when a fetch fails', async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    cloud.fetchConnections.mockReset().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise).mockResolvedValueOnce(null);
    const state = TestBed.inject(HomePageState);
    const refresh = state.loadCloudAccounts();
    second.resolve([connection('NEW'), { ...connection('OFF'), connected: false }, { ...connection('T'), broker: 'tradovate' }]);
    first.resolve([connection('OLD')]);
    await refresh;
    await vi.advanceTimersByTimeAsync(0);
    expect(state.cloudAccounts().map((account) => account.accountNumber)).toEqual(['NEW']);

    await state.loadCloudAccounts();
    expect(state.cloudAccountsUnavailable()).toBe(true);
    expect(state.cloudAccounts().map((account) => account.accountNumber)).toEqual(['NEW']);
  });

  it('asks for the connections every 10 s', async () => {
    TestBed.inject(HomePageState);
    expect(cloud.fetchConnections).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(cloud.fetchConnections).toHaveBeenCalledTimes(2);
  });

  it('disables service-side Block buttons while the service is busy or unreachable, and every button while a block runs', () => {
    const state = TestBed.inject(HomePageState);
    daemon.reachable.set(false);
    expect([state.blockDisabled('tradovate'), state.blockDisabled('alpaca')]).toEqual([true, false]);
    daemon.reachable.set(true);
    lockActions.blocking.set(true);
    expect(state.blockDisabled('alpaca')).toBe(true);
    lockActions.blocking.set(false);
  });
});

describe('home widgets', () => {
  const community = { getMe: vi.fn() };
  const history = { list: vi.fn() };
  const auth = { authGet: vi.fn() };
  const plans = { plan: signal(null), historyImport: signal(null), loadLatestPlan: vi.fn(), loadHistoryImport: vi.fn() };
  const cloud = { fetchDeviceRules: vi.fn() };
  const lockState = { anyLocked: signal(false), groupReason: signal<string | null>(null), groupReasonUntil: signal<number | null>(null) };
  const daemon = { status: signal(null) };

  beforeEach(() => {
    vi.useFakeTimers();
    lockState.anyLocked.set(false);
    community.getMe.mockReset();
    history.list.mockReset();
    TestBed.configureTestingModule({
      providers: [
        provideRouter([]),
        { provide: CommunityService, useValue: community },
        { provide: TradeHistoryService, useValue: history },
        { provide: AuthService, useValue: auth },
        { provide: ProtectionPlanService, useValue: plans },
        { provide: CloudRulesService, useValue: cloud },
        { provide: LockStateService, useValue: lockState },
        { provide: DaemonService, useValue: daemon },
      ],
    });
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.useRealTimers();
  });

  const text = (root: HTMLElement) => root.textContent?.replace(/\s+/g, ' ').trim() ?? '';

  it('refreshes the all-time figures every 30 s, one request at a time, keeping the last figures on a failure', async () => {
    const slow = deferred<unknown>();
    community.getMe.mockReturnValueOnce(slow.promise).mockResolvedValueOnce(null);
    const fixture = TestBed.createComponent(AllTimeMetricsComponent);
    const metrics = fixture.componentInstance;
    await metrics.refreshMetrics();
    expect(community.getMe).toHaveBeenCalledTimes(1);

    slow.resolve({ profile: {}, metrics: { netPnl: -1234.5, winRate: 40, totalTrades: 10, avgWin: 1, avgLoss: -1 } });
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(community.getMe).toHaveBeenCalledTimes(2);
    fixture.detectChanges();
    expect(text(fixture.nativeElement)).toContain('Metrics unavailable');
    expect(text(fixture.nativeElement)).toContain('-$1,234.50');
    fixture.destroy();
  });

  it('shows the first five of the trades it is given', async () => {
    const trades = Array.from({ length: 7 }, (_, index) => ({
      id: `t${index}`, symbol: 'ES', contract: 'Z6', side: 'long', quantity: 1, exitTime: '2026-01-05T20:07:00Z', netPnl: index - 3, pnlInDollars: index % 2 === 0,
    }));
    history.list.mockResolvedValue({ trades, total: 7 });
    const fixture = TestBed.createComponent(RecentTradesComponent);
    await vi.advanceTimersByTimeAsync(0);
    fixture.detectChanges();
    expect(history.list).toHaveBeenCalledWith({ page: 1, pageSize: 5 });
    const results = [...fixture.nativeElement.querySelectorAll('[data-testid="recent-trade-result"]')].map((cell: Element) => cell.textContent?.trim());
    expect(results).toEqual(['-$3.00', '-2.00 pts', '-$1.00', '0.00 pts', '+$1.00']);
  });

  it('tells of a failed recent-trades load', async () => {
    history.list.mockResolvedValue(null);
    const fixture = TestBed.createComponent(RecentTradesComponent);
    await vi.advanceTimersByTimeAsync(0);
    fixture.detectChanges();
    expect(text(fixture.nativeElement)).toContain('Recent trades couldn’t load right now. Your journal data is unchanged.');
  });

  it("sums this month's rule breaks and self-stops and names the plan's state", async () => {
    const month = new Date().toISOString().slice(0, 7);
    plans.loadLatestPlan.mockImplementation(async () => plans.plan.set({ id: 'p 1', rules: [{}, {}] } as never));
    plans.loadHistoryImport.mockResolvedValue(null);
    cloud.fetchDeviceRules.mockResolvedValue({ active: true });
    auth.authGet.mockResolvedValue({ data: [{ metrics: { days: [{ date: `${month}-01`, breaches: 1, manualBlocks: 2 }, { date: '1999-01-01', breaches: 9, manualBlocks: 9 }], disciplineStreakDays: 4 } }] });
    const fixture = TestBed.createComponent(HomeProtectionSummaryComponent);
    await vi.advanceTimersByTimeAsync(0);
    fixture.detectChanges();
    const lines = [...fixture.nativeElement.querySelectorAll('p, li')].map((line: Element) => line.textContent?.trim());
    expect(auth.authGet).toHaveBeenCalledWith('/insights/daily');
    expect(lines).toEqual([
      'Your rules are on',
      '2 plan rules · cloud confirmed',
      '1 rule break',
      '2 times you stopped',
      '4 days without a rule break',
    ]);

    // A daily-loss lock in force is a rule break of today, before the daily insight has it.
    lockState.groupReason.set('daily_loss');
    lockState.anyLocked.set(true);
    fixture.detectChanges();
    const locked = [...fixture.nativeElement.querySelectorAll('li')].map((line: Element) => line.textContent?.trim());
    expect(locked).toEqual(['2 rule breaks', '2 times you stopped', '0 days without a rule break']);
  });
});
