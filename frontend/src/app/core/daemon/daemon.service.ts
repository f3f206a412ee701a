import { Injectable, signal } from '@angular/core';
import { environment } from '../environments/environment';
import { invokeHost } from '../host/host-bridge';
import { Logger } from '../logging/logger';
import { pause } from '../../shared/pause';
import { AppRequest, AppResponse, BlockTarget, DaemonStatus, FeedSnapshot, RuleConfig } from './daemon-protocol';

export const FEED_POLL_MS = 2000;

/**
 * The service's error text for a request that could not have the records it needs in time
 * (another holds them): the request changed nothing, so it may be sent again as it was.
 */
export const SERVICE_BUSY = 'busy';
/** A request that is not quiet and is answered "busy" is sent again, up to this many sends in all, */
export const BUSY_TRIES = 3;
/** this long apart. Quiet requests are not: the next poll asks again. */
export const BUSY_PAUSE_MS = 500;

/**
 * What became of a `set_cloud_auth`: taken, refused by the service with its text, answered "busy"
 * every time (nothing changed), or not delivered.
 */
export type CloudAuthHandover =
  | { outcome: 'taken' }
  | { outcome: 'refused'; message: string }
  | { outcome: 'busy' }
  | { outcome: 'unreachable' };

type Delivery = { ok: true; reply: AppResponse } | { ok: false; failure: string };

/** A finished broker sign-in as the host's token poll reports it. */
export type OAuthTokenRecord = Record<string, unknown>;

function normalizeStatus(reply: AppResponse): DaemonStatus {
  const { type: _type, ...status } = reply;
  return { ...(status as unknown as DaemonStatus), brokers: (reply['brokers'] as DaemonStatus['brokers']) ?? [] };
}

function normalizeFeed(reply: AppResponse): FeedSnapshot {
  const value = <T>(key: string, fallback: T): T => (reply[key] ?? fallback) as T;
  return {
    connected: value('connected', false),
    authenticated: value('authenticated', false),
    broker: value('broker', null),
    account_id: value('account_id', null),
    pnl: value('pnl', 0),
    trade_count: value('trade_count', 0),
    psi: value('psi', 100),
    round_trips: value('round_trips', 0),
    win_rate: value('win_rate', 0),
    risk_reward: value('risk_reward', 0),
    consecutive_losses: value('consecutive_losses', 0),
    accounts: value('accounts', []),
    last_error: value('last_error', null),
  };
}

/**
 * The front end's only way to the enforcement service: every request goes through the
 * shell's `daemon_send`, which adds the capability token and does the pipe round trip.
 */
@Injectable({ providedIn: 'root' })
export class DaemonService {
  readonly status = signal<DaemonStatus | null>(null);
  readonly feed = signal<FeedSnapshot | null>(null);
  readonly rules = signal<RuleConfig | null>(null);
  readonly busy = signal(false);
  readonly reachable = signal<boolean | null>(null);

  private polling = false;

  async ping(): Promise<boolean> {
    const reply = await this.send({ type: 'ping' });
    return reply.type === 'pong';
  }

  async getStatus(quiet = false): Promise<DaemonStatus> {
    return this.acceptStatus(await this.send({ type: 'get_status' }, quiet));
  }

  async applyBlock(targets: BlockTarget[]): Promise<DaemonStatus> {
    return this.acceptStatus(await this.send({ type: 'apply_block', targets }));
  }

  async connectOAuth(accessToken: string, demo: boolean, broker: string): Promise<FeedSnapshot> {
    return this.acceptFeed(await this.send({ type: 'connect_oauth', access_token: accessToken, demo, broker }));
  }

  async getFeed(quiet = false): Promise<FeedSnapshot> {
    return this.acceptFeed(await this.send({ type: 'get_feed' }, quiet));
  }

  async disconnect(login: string): Promise<FeedSnapshot> {
    return this.acceptFeed(await this.send({ type: 'disconnect', login }));
  }

  /** Keeps the rule set that was sent, not the service's merged result; the next poll brings that. */
  async setRules(rules: RuleConfig): Promise<DaemonStatus> {
    const status = this.acceptStatus(await this.send({ type: 'set_rules', rules, sync_cloud: false }));
    this.rules.set(rules);
    return status;
  }

  async getRules(quiet = false): Promise<RuleConfig | null> {
    const reply = await this.send({ type: 'get_rules' }, quiet);
    if (reply.type !== 'rules') return null;
    const { type: _type, ...rules } = reply;
    const config = rules as unknown as RuleConfig;
    this.rules.set(config);
    return config;
  }

  /** Whether the service took the authorisation, refused it (its text), or could not be reached. */
  async setCloudAuth(
    apiBaseUrl: string,
    protectionApiBaseUrl: string,
    jwt: string,
    userId: string,
    deviceId: string,
  ): Promise<CloudAuthHandover> {
    const delivered = await this.deliver({
      type: 'set_cloud_auth',
      api_base_url: apiBaseUrl,
      protection_api_base_url: protectionApiBaseUrl,
      jwt,
      user_id: userId,
      device_id: deviceId,
    });
    if (!delivered.ok) return { outcome: 'unreachable' };
    if (delivered.reply.type === 'status') return { outcome: 'taken' };
    if (isBusy(delivered.reply)) return { outcome: 'busy' };
    return { outcome: 'refused', message: String(delivered.reply['message'] ?? delivered.reply.type) };
  }

  async clearCloudAuth(): Promise<void> {
    await this.send({ type: 'clear_cloud_auth' });
  }

  oauthBegin(): Promise<string> {
    return invokeHost<string>('oauth_begin', { backend: environment.cloudApiOrigin });
  }

  oauthPoll(state: string): Promise<OAuthTokenRecord | null> {
    return invokeHost<OAuthTokenRecord | null>('oauth_poll', { backend: environment.cloudApiOrigin, state });
  }

  /** Only the mobile host offers this; elsewhere the refusal is expected and only logged. */
  async promptProtection(layer: string): Promise<void> {
    try {
      await invokeHost('prompt_protection', { layer });
    } catch (failure) {
      Logger.warn('promptProtection unavailable:', failure);
    }
  }

  /** Starts the page's single polling loop; later calls do nothing. It lives as long as the page. */
  startFeedPolling(intervalMs = FEED_POLL_MS): void {
    if (this.polling) return;
    this.polling = true;
    const tick = () => {
      this.getFeed(true).catch(() => undefined);
      this.getStatus(true).catch(() => undefined);
      this.getRules(true).catch(() => undefined);
    };
    tick();
    setInterval(tick, intervalMs);
  }

  /** The reply; a request that never reached the service answers as an error with the failure's text. */
  private async send(request: AppRequest, quiet = false): Promise<AppResponse> {
    const delivered = await this.deliver(request, quiet);
    return delivered.ok ? delivered.reply : { type: 'error', message: delivered.failure };
  }

  /** The round trip, sent again while a request that is not quiet is answered "busy". */
  private async deliver(request: AppRequest, quiet = false): Promise<Delivery> {
    if (!quiet) this.busy.set(true);
    try {
      for (let sends = 1; ; sends++) {
        const delivered = await this.roundTrip(request);
        if (quiet || sends >= BUSY_TRIES || !delivered.ok || !isBusy(delivered.reply)) return delivered;
        await pause(BUSY_PAUSE_MS);
      }
    } finally {
      if (!quiet) this.busy.set(false);
    }
  }

  /** One round trip; a failure to reach the service is logged and handed back as its text. */
  private async roundTrip(request: AppRequest): Promise<Delivery> {
    try {
      const reply = await invokeHost<AppResponse>('daemon_send', { request });
      this.reachable.set(true);
      return { ok: true, reply };
    } catch (failure) {
      Logger.error('daemon_send failed:', failure);
      this.reachable.set(false);
      return { ok: false, failure: failureText(failure) };
    }
  }

  private acceptStatus(reply: AppResponse): DaemonStatus {
    expectReply(reply, 'status');
    const status = normalizeStatus(reply);
    this.status.set(status);
    return status;
  }

  private acceptFeed(reply: AppResponse): FeedSnapshot {
    expectReply(reply, 'feed');
    const feed = normalizeFeed(reply);
    this.feed.set(feed);
    return feed;
  }
}

function isBusy(reply: AppResponse): boolean {
  return reply.type === 'error' && reply['message'] === SERVICE_BUSY;
}

function expectReply(reply: AppResponse, type: 'status' | 'feed'): void {
  if (reply.type === type) return;
  if (reply.type === 'error') throw new Error(String(reply.message ?? ''));
  throw new Error(`unexpected daemon response: ${reply.type}`);
}

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
