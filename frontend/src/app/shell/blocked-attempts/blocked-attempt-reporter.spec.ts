import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BrokerGroupStatus, DaemonStatus } from '../../core/daemon/daemon-protocol';
import { DaemonService } from '../../core/daemon/daemon.service';
import { DEVICE_ID_KEY } from '../../core/device/device-id';
import { AuthService } from '../../core/session/auth.service';
import { BlockedAttemptReporter, EPISODES_PATH } from './blocked-attempt-reporter';
import { PROTECTION_PAGE_OPENER, protectionPageUrl } from './protection-page';

const PAGE = 'https://velbrook.com/protection-active';
const T = 1_800_000_000;

function group(name: string, enforcing: boolean, release_at: number | null = null): BrokerGroupStatus {
  return {
    group: name,
    enforcing,
    breach_locked: false,
    breach_pending: false,
    schedule_locked: false,
    cloud_locked: enforcing,
    release_at,
    hosts_blocked: enforcing,
    firewall_blocked: enforcing,
    accounts_capped: false,
    flatten_verified: false,
  };
}

function status(sequence: number, at: number | null, enforcing = true, brokers = [group('tradovate', true)]): DaemonStatus {
  return {
    enforcing,
    lock_active: enforcing,
    elevated: true,
    brokers,
    cloud_relay_pending: false,
    blocked_attempt_sequence: sequence,
    blocked_attempt_at: at,
  };
}

describe('protectionPageUrl', () => {
  it.each([
    ['the latest of two Tradovate releases', [group('tradovate', true, T), group('tradovate', true, T + 60)], `${PAGE}#release_at=${T + 60}`],
    ['no release time', [group('tradovate', true, null), group('tradovate', true, 0)], PAGE],
    ['a fraction cut to whole seconds', [group('tradovate', true, T + 0.9)], `${PAGE}#release_at=${T}`],
    ['groups that are not enforcing or not Tradovate', [group('tradovate', false, T), group('ninjatrader', true, T)], PAGE],
  ])('%s', (_name, brokers, expected) => {
    expect(protectionPageUrl(status(1, T, true, brokers), PAGE)).toBe(expected);
  });
});

describe('BlockedAttemptReporter', () => {
  const authPostStrict = vi.fn();
  const openPage = vi.fn();
  let reporter: BlockedAttemptReporter;

  beforeEach(() => {
    localStorage.clear();
    authPostStrict.mockReset().mockResolvedValue({});
    openPage.mockReset().mockResolvedValue(undefined);
    TestBed.configureTestingModule({
      providers: [
        { provide: AuthService, useValue: { authPostStrict } },
        { provide: DaemonService, useValue: { status: signal(null), startFeedPolling: vi.fn() } },
        { provide: PROTECTION_PAGE_OPENER, useValue: openPage },
      ],
    });
    reporter = TestBed.inject(BlockedAttemptReporter);
  });
  afterEach(() => TestBed.resetTestingModule());

  const reportedSequences = () => authPostStrict.mock.calls.map(([, body]) => body.sequence);

  it('reports each new attempt once: same again no, higher count at the same time yes, a restarted count later yes', () => {
    localStorage.setItem(DEVICE_ID_KEY, 'dev-1');
    for (const [sequence, at] of [[3, T], [3, T], [4, T], [1, T + 5], [0, T + 9], [5, null]] as const) {
      reporter.consider(status(sequence, at));
    }
    expect(reportedSequences()).toEqual([3, 4, 1]);
    expect(authPostStrict.mock.calls[0]).toEqual([
      EPISODES_PATH,
      { deviceId: 'dev-1', sequence: 3, attemptedAt: new Date(T * 1000).toISOString() },
    ]);
    expect(openPage).toHaveBeenCalledTimes(3);
  });

  it('remembers an attempt while not enforcing without reporting it or opening the page', () => {
    reporter.consider(status(2, T, false));
    reporter.consider(status(2, T, true));
    expect(authPostStrict).not.toHaveBeenCalled();
    expect(openPage).not.toHaveBeenCalled();
  });

  it('reports but opens no page when only NinjaTrader is enforced, and never makes a device id', () => {
    reporter.consider(status(1, T, true, [group('ninjatrader', true), group('tradovate', false)]));
    expect(authPostStrict.mock.calls[0][1].deviceId).toBe('desktop');
    expect(localStorage.getItem(DEVICE_ID_KEY)).toBeNull();
    expect(openPage).not.toHaveBeenCalled();
  });

  it('keeps an attempt handled when the report and the page fail', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    authPostStrict.mockRejectedValue(new Error('offline'));
    openPage.mockRejectedValue('invalid protection page URL');
    reporter.consider(status(1, T));
    reporter.consider(status(1, T));
    await Promise.resolve();
    expect(authPostStrict).toHaveBeenCalledTimes(1);
    expect(openPage).toHaveBeenCalledTimes(1);
  });
});
