import { TestBed } from '@angular/core/testing';
import { signal } from '@angular/core';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DaemonService } from '../core/daemon/daemon.service';
import { AuthService } from '../core/session/auth.service';
import { CloudConnection, normalizeConnection } from '../core/cloud/cloud-connection';
import { CloudRulesService, DeviceConnection } from '../core/cloud/cloud-rules.service';
import { LockStateService, collapseDeviceLogins } from './lock-state.service';

/** A promise whose settlement the test decides. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

const login = (value: string, demo: boolean, broker = 'tradovate'): DeviceConnection => ({ login: value, broker, demo });

describe('LockStateService', () => {
  const lockAnswers: Array<ReturnType<typeof deferred<unknown>>> = [];
  const protectionGet = vi.fn();
  const fetchConnections = vi.fn();
  const fetchDeviceConnections = vi.fn();
  let lockState: LockStateService;

  beforeEach(() => {
    vi.useFakeTimers();
    lockAnswers.length = 0;
    protectionGet.mockReset().mockImplementation(() => {
      const answer = deferred<unknown>();
      lockAnswers.push(answer);
      return answer.promise;
    });
    fetchConnections.mockReset().mockResolvedValue(null);
    fetchDeviceConnections.mockReset().mockResolvedValue(null);
    TestBed.configureTestingModule({
      providers: [
        { provide: AuthService, useValue: { protectionGet } },
        { provide: CloudRulesService, useValue: { fetchConnections, fetchDeviceConnections } },
        { provide: DaemonService, useValue: { status: signal(null), feed: signal(null) } },
      ],
    });
    lockState = TestBed.inject(LockStateService);
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.useRealTimers();
  });

  const lockedUntil = (hours: number) => ({ data: { locked: true, until: new Date(Date.now() + hours * 3_600_000).toISOString() } });

  it('drops a lock answer of an older poll that arrives after a newer one was applied', async () => {
    const older = lockState.refresh(); // lockAnswers[1]; [0] is the poll at creation
    const newer = lockState.refresh(); // lockAnswers[2]
    lockAnswers[2].resolve({ data: { locked: false } });
    await newer;
    lockAnswers[1].resolve(lockedUntil(2));
    await older;
    expect(lockState.groupLocked()).toBe(false);
    expect(lockState.cloudLockStateKnown()).toBe(true);
  });

  it('applies a newer answer after an older one, and a body without data as nothing locked', async () => {
    lockAnswers[0].resolve(lockedUntil(2));
    await vi.advanceTimersByTimeAsync(0);
    expect(lockState.anyLocked()).toBe(true);
    const next = lockState.refresh();
    lockAnswers[1].resolve({ unexpected: true });
    await next;
    expect(lockState.anyLocked()).toBe(false);
  });

  it('keeps the last applied document while polls fail', async () => {
    lockAnswers[0].resolve(lockedUntil(2));
    await vi.advanceTimersByTimeAsync(0);
    const failing = lockState.refresh();
    lockAnswers[1].resolve(null);
    await failing;
    expect(lockState.groupLocked()).toBe(true);
  });

  it('applies connection lists only from the newest poll', async () => {
    const stale = deferred<CloudConnection[] | null>();
    fetchConnections.mockReturnValueOnce(stale.promise);
    const older = lockState.refresh();
    fetchConnections.mockResolvedValueOnce([normalizeConnection({ id: 2, broker: 'oanda', is_connected: true })]);
    const newer = lockState.refresh();
    lockAnswers.forEach((answer) => answer.resolve(null));
    await newer;
    stale.resolve([normalizeConnection({ id: 1, broker: 'alpaca', is_connected: true })]);
    await older;
    expect(lockState.cloudAccts().map((account) => account.rowId)).toEqual(['2']);
  });

  it('keeps only connected cloud-managed accounts', async () => {
    fetchConnections.mockResolvedValue([
      normalizeConnection({ id: 1, broker: 'alpaca', is_connected: true }),
      normalizeConnection({ id: 2, broker: 'tradovate', is_connected: true }),
      normalizeConnection({ id: 3, broker: 'snaptrade', is_connected: false }),
    ]);
    const poll = lockState.refresh();
    lockAnswers.forEach((answer) => answer.resolve(null));
    await poll;
    expect(lockState.cloudAccts().map((account) => account.rowId)).toEqual(['1']);
  });

  it('hides a broker login being removed until the cloud no longer lists it', async () => {
    fetchDeviceConnections.mockResolvedValue([login('abc/live', false), login('xyz/live', false)]);
    const poll = () => {
      const done = lockState.refresh();
      lockAnswers.forEach((answer) => answer.resolve(null));
      return done;
    };
    await poll();
    lockState.suppressDeviceBroker('abc/demo');
    expect(lockState.deviceLogins().map((entry) => entry.login)).toEqual(['xyz/live']);
    await poll();
    expect(lockState.deviceLogins().map((entry) => entry.login)).toEqual(['xyz/live']);
    fetchDeviceConnections.mockResolvedValue([login('xyz/live', false)]);
    await poll();
    fetchDeviceConnections.mockResolvedValue([login('abc/live', false), login('xyz/live', false)]);
    await poll();
    expect(lockState.deviceLogins()).toHaveLength(2);
  });

  it('polls every 8 s and raises the tick', async () => {
    expect(protectionGet).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(8000);
    expect(protectionGet).toHaveBeenCalledTimes(2);
    expect(lockState.tick()).toBe(1);
  });
});

describe('collapseDeviceLogins', () => {
  it('keeps one login per prefix in first-seen order, a demo login winning over a live one', () => {
    const collapsed = collapseDeviceLogins([login('abc/live', false), login('q/live', false), login('abc/demo', true), login('abc/x', false)]);
    expect(collapsed.map((entry) => entry.login)).toEqual(['abc/demo', 'q/live', 'abc/x']);
  });
});
