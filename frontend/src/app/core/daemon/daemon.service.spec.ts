import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHostBridge, removeHostBridge } from '../testing/fake-host-bridge';
import { RuleConfig } from './daemon-protocol';
import { BUSY_PAUSE_MS, BUSY_TRIES, DaemonService } from './daemon.service';

const RULES = { active: true, breach_action: 'wait_until_flat', loss_limit: 300, time_windows: [] } as unknown as RuleConfig;
const STATUS_REPLY = { type: 'status', enforcing: false, lock_active: false, elevated: true };
const FEED_REPLY = { type: 'feed', connected: true, authenticated: true, pnl: 12.5, trade_count: 2 };

function replyFor(request: { type: string }) {
  switch (request.type) {
    case 'ping':
      return { type: 'pong' };
    case 'get_rules':
      return { type: 'rules', ...RULES };
    case 'connect_oauth':
    case 'get_feed':
    case 'disconnect':
      return FEED_REPLY;
    default:
      return STATUS_REPLY;
  }
}

describe('DaemonService', () => {
  let daemon: DaemonService;
  let sent: unknown[];

  beforeEach(() => {
    sent = [];
    installHostBridge((name, args) => {
      expect(name).toBe('daemon_send');
      sent.push(args['request']);
      return replyFor(args['request'] as { type: string });
    });
    daemon = TestBed.inject(DaemonService);
  });
  afterEach(() => removeHostBridge());

  it.each<[string, (d: DaemonService) => Promise<unknown>, object]>([
    ['ping', (d) => d.ping(), { type: 'ping' }],
    ['getStatus', (d) => d.getStatus(), { type: 'get_status' }],
    ['getFeed', (d) => d.getFeed(), { type: 'get_feed' }],
    ['getRules', (d) => d.getRules(), { type: 'get_rules' }],
    ['applyBlock', (d) => d.applyBlock([{ kind: 'tradovate' }]), { type: 'apply_block', targets: [{ kind: 'tradovate' }] }],
    ['connectOAuth', (d) => d.connectOAuth('tok', true, 'ninjatrader'), { type: 'connect_oauth', access_token: 'tok', demo: true, broker: 'ninjatrader' }],
    ['disconnect', (d) => d.disconnect('tradovate/abc/live'), { type: 'disconnect', login: 'tradovate/abc/live' }],
    ['setRules', (d) => d.setRules(RULES), { type: 'set_rules', rules: RULES, sync_cloud: false }],
    ['setCloudAuth', (d) => d.setCloudAuth('https://a/api/v1', 'https://p/api/v1', 'jwt', 'u1', 'd1'), { type: 'set_cloud_auth', api_base_url: 'https://a/api/v1', protection_api_base_url: 'https://p/api/v1', jwt: 'jwt', user_id: 'u1', device_id: 'd1' }],
    ['clearCloudAuth', (d) => d.clearCloudAuth(), { type: 'clear_cloud_auth' }],
  ])('%s sends exactly its request through daemon_send', async (_name, call, request) => {
    await call(daemon);
    expect(sent).toEqual([request]);
    expect(daemon.reachable()).toBe(true);
  });

  it('fills the defaults of a sparse feed and status', async () => {
    const feed = await daemon.getFeed();
    expect(feed).toMatchObject({ psi: 100, accounts: [], broker: null, round_trips: 0, win_rate: 0, consecutive_losses: 0 });
    const status = await daemon.getStatus();
    expect(status.brokers).toEqual([]);
    expect('type' in status).toBe(false);
    expect(daemon.status()).toBe(status);
  });

  it('keeps the rule set that was sent until the next get_rules brings the service one', async () => {
    const tighter = { ...RULES, loss_limit: 100 };
    await daemon.setRules(tighter);
    expect(daemon.rules()).toBe(tighter);
    await daemon.getRules();
    expect(daemon.rules()).toEqual(RULES);
  });

  it('turns an error reply into a failure with the service text and keeps the last good values', async () => {
    await daemon.getStatus();
    const good = daemon.status();
    installHostBridge(() => ({ type: 'error', message: 'unauthorized: this command requires the IPC capability token' }));
    await expect(daemon.getStatus()).rejects.toThrow('unauthorized: this command requires the IPC capability token');
    await expect(daemon.getRules()).resolves.toBeNull();
    expect(daemon.status()).toBe(good);
    expect(daemon.rules()).toBeNull();
  });

  it.each<[string, (d: DaemonService) => Promise<unknown>, string[], unknown, number]>([
    ['a block answered at the third send', (d) => d.applyBlock([{ kind: 'tradovate' }]).then((s) => s.enforcing), ['busy', 'busy', 'ok'], false, 3],
    ['a block busy at every send', (d) => d.applyBlock([{ kind: 'tradovate' }]), ['busy'], 'fails: busy', BUSY_TRIES],
    ['a rule set busy at every send', (d) => d.setRules(RULES), ['busy'], 'fails: busy', BUSY_TRIES],
    ['a sign-in busy at every send', (d) => d.setCloudAuth('https://a/api/v1', '', 'jwt', 'u1', 'd1'), ['busy'], { outcome: 'busy' }, BUSY_TRIES],
    ['a sign-in answered at the second send', (d) => d.setCloudAuth('https://a/api/v1', '', 'jwt', 'u1', 'd1'), ['busy', 'ok'], { outcome: 'taken' }, 2],
    ['a quiet status', (d) => d.getStatus(true), ['busy'], 'fails: busy', 1],
    ['a quiet rule set read', (d) => d.getRules(true), ['busy'], null, 1],
    ['another error', (d) => d.applyBlock([{ kind: 'tradovate' }]), ['error'], 'fails: state.json not written', 1],
  ])('sends a request that is not quiet again while it is answered "busy": %s', async (_name, call, answers, outcome, sends) => {
    vi.useFakeTimers();
    try {
      const left = [...answers];
      installHostBridge((_command, args) => {
        sent.push(args['request']);
        const answer = left.length > 1 ? left.shift() : left[0];
        if (answer === 'busy') return { type: 'error', message: 'busy' };
        if (answer === 'error') return { type: 'error', message: 'state.json not written' };
        return replyFor(args['request'] as { type: string });
      });
      const settled = call(daemon).then(
        (value) => value,
        (failure: Error) => `fails: ${failure.message}`,
      );
      await vi.advanceTimersByTimeAsync(BUSY_PAUSE_MS * BUSY_TRIES);
      expect(await settled).toEqual(outcome);
      expect(sent).toHaveLength(sends);
      expect(new Set(sent.map((request) => JSON.stringify(request))).size).toBe(1);
      expect(daemon.busy()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('fails on a reply of the wrong type', async () => {
    installHostBridge(() => ({ type: 'pong' }));
    await expect(daemon.getFeed()).rejects.toThrow('unexpected daemon response: pong');
  });

  it('marks the service unreachable when the host refuses, and reachable again after the next answer', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installHostBridge(() => {
      throw 'cannot reach daemon at \\\\.\\pipe\\velbrook: not found';
    });
    await expect(daemon.getStatus()).rejects.toThrow('cannot reach daemon at');
    expect(daemon.reachable()).toBe(false);
    await expect(daemon.ping()).resolves.toBe(false);
    await expect(daemon.clearCloudAuth()).resolves.toBeUndefined();
    installHostBridge(() => STATUS_REPLY);
    await daemon.getStatus(true);
    expect(daemon.reachable()).toBe(true);
  });

  it('counts the service unreachable in a plain browser', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    removeHostBridge();
    await expect(daemon.getFeed()).rejects.toThrow('desktop host bridge is not available');
    expect(daemon.reachable()).toBe(false);
  });

  it('is busy only while a request that is not quiet is in flight', async () => {
    let release!: (reply: unknown) => void;
    installHostBridge(() => new Promise((resolve) => (release = resolve)));
    const quiet = daemon.getStatus(true);
    expect(daemon.busy()).toBe(false);
    release(STATUS_REPLY);
    await quiet;
    const loud = daemon.getStatus();
    expect(daemon.busy()).toBe(true);
    release(STATUS_REPLY);
    await loud;
    expect(daemon.busy()).toBe(false);
  });

  it('starts one polling loop however often it is asked, each tick asking for feed, status and rules', async () => {
    vi.useFakeTimers();
    try {
      daemon.startFeedPolling();
      daemon.startFeedPolling();
      await vi.advanceTimersByTimeAsync(0);
      expect(sent).toEqual([{ type: 'get_feed' }, { type: 'get_status' }, { type: 'get_rules' }]);
      await vi.advanceTimersByTimeAsync(2000);
      expect(sent).toHaveLength(6);
    } finally {
      vi.useRealTimers();
    }
  });

  it('wraps the broker sign-in commands with the cloud origin', async () => {
    const invoke = installHostBridge((name) => (name === 'oauth_begin' ? 'state-1' : null));
    await expect(daemon.oauthBegin()).resolves.toBe('state-1');
    await expect(daemon.oauthPoll('state-1')).resolves.toBeNull();
    expect(invoke.mock.calls.map(([name, args]) => [name, Object.keys(args ?? {})])).toEqual([
      ['oauth_begin', ['backend']],
      ['oauth_poll', ['backend', 'state']],
    ]);
  });

  it('logs and completes when the host has no prompt_protection', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    installHostBridge(() => {
      throw 'unknown command prompt_protection';
    });
    await expect(daemon.promptProtection('vpn')).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('promptProtection unavailable:', 'unknown command prompt_protection');
  });
});
