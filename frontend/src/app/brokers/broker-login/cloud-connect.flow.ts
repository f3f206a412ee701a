import { Injectable, inject } from '@angular/core';
import { invokeHost, isDesktopHost } from '../../core/host/host-bridge';
import { AuthService } from '../../core/session/auth.service';
import { findBroker, resolveAccountBroker } from '../../shared/broker-catalogue';
import { failureText, pause } from '../../shared/pause';
import { BrokerPageState } from './broker-page.state';
import { BrowserRelayService } from './browser-relay.service';

const SNAPTRADE_TRIES = 100;
const SNAPTRADE_PAUSE_MS = 3000;
/** Every tenth try asks the cloud to re-read SnapTrade's accounts first. */
const SNAPTRADE_SYNC_EVERY = 10;
const MIN_TOKEN_LENGTH = 20;

export const LOG_IN_AGAIN = 'Please log in again to connect.';
export const RELAY_FAILED = 'Could not start the secure browser connection. Please try again.';
export const SNAPTRADE_TIMED_OUT =
  "We couldn't see a finished connection. If you completed the sign-in, give it a minute and reload; otherwise hit Connect to try again.";
export const INVALID_TOKEN = 'Please paste a valid API token.';
export const TOKEN_REFUSED = 'Connection failed — check your token and the environment (live vs practice).';

export type TokenEnvironment = 'practice' | 'live';

interface SnapTradeStatusEntry {
  connected?: boolean;
  institution?: string;
  accountNumber?: string;
  credentialId?: string;
}

/** The cloud-managed connection modes: an API token form, and the SnapTrade portal in the browser. */
@Injectable()
export class CloudConnectFlow {
  private readonly page = inject(BrokerPageState);
  private readonly auth = inject(AuthService);
  private readonly relays = inject(BrowserRelayService);

  async mintBrowserRelay(provider: string): Promise<string | null> {
    const relay = await this.relays.mint(provider);
    if (!relay) this.page.oauthError.set(RELAY_FAILED);
    return relay;
  }

  async connectSnapTrade(brokerId: string): Promise<void> {
    this.page.oauthError.set(null);
    if (!this.auth.getAccessToken()) {
      this.page.oauthError.set(LOG_IN_AGAIN);
      return;
    }
    const relay = await this.mintBrowserRelay('snaptrade');
    if (!relay) return;
    const snapTradeId = findBroker(brokerId)?.snaptrade;
    const url =
      `${this.auth.url('/auth/snaptrade/connect')}?relay=${encodeURIComponent(relay)}` +
      (snapTradeId ? `&broker=${encodeURIComponent(snapTradeId)}` : '');
    if (isDesktopHost()) {
      try {
        await invokeHost('open_url', { url });
      } catch (failure) {
        this.page.oauthError.set(failureText(failure));
        return;
      }
    } else {
      window.location.assign(url);
    }
    await this.waitForSnapTrade(brokerId);
  }

  /** Stops the running wait after its current pause, without a message. */
  cancelSnapTradeWait(): void {
    this.page.snapTradePollGen.update((generation) => generation + 1);
    this.page.oauthBusy.set(false);
  }

  async snapTradeStatusHasBroker(brokerId: string): Promise<boolean> {
    const answer = await this.auth.authGet<unknown>(`/auth/snaptrade/status?fresh=${Date.now()}`);
    const entries = Array.isArray(answer) ? (answer as SnapTradeStatusEntry[]) : [];
    return entries.some(
      (entry) =>
        entry.connected === true &&
        resolveAccountBroker('snaptrade', entry.institution, entry.accountNumber || entry.credentialId || '').brokerId === brokerId,
    );
  }

  async connectToken(brokerId: string, token: string, environment: TokenEnvironment): Promise<void> {
    this.page.oauthError.set(null);
    const trimmed = token.trim();
    if (trimmed.length < MIN_TOKEN_LENGTH) {
      this.page.oauthError.set(INVALID_TOKEN);
      return;
    }
    this.page.tokenBusy.set(true);
    try {
      const answer = await this.auth.authPost<{ success?: boolean }>(`/auth/${encodeURIComponent(brokerId)}/connect`, {
        token: trimmed,
        environment,
      });
      if (answer === null || answer.success === false) {
        this.page.oauthError.set(TOKEN_REFUSED);
        return;
      }
      await Promise.all([this.page.refreshCloudStatus(brokerId), this.page.refreshScope(brokerId)]);
      await this.page.continueProtectionJourney();
    } catch (failure) {
      this.page.oauthError.set(failureText(failure));
    } finally {
      this.page.tokenBusy.set(false);
    }
  }

  private async waitForSnapTrade(brokerId: string): Promise<void> {
    this.page.oauthBusy.set(true);
    const generation = this.page.snapTradePollGen() + 1;
    this.page.snapTradePollGen.set(generation);
    const current = () => this.page.snapTradePollGen() === generation;
    try {
      for (let attempt = 0; attempt < SNAPTRADE_TRIES; attempt++) {
        await pause(SNAPTRADE_PAUSE_MS);
        if (!current()) return;
        if (attempt > 0 && attempt % SNAPTRADE_SYNC_EVERY === 0) await this.auth.authPost('/auth/snaptrade/sync', {});
        await this.page.refreshScope('snaptrade');
        if (this.page.cloudRows('snaptrade', brokerId).length > 0 || (await this.snapTradeStatusHasBroker(brokerId))) {
          if (isDesktopHost()) await invokeHost('focus_main_window').catch(() => undefined);
          await this.page.continueProtectionJourney();
          return;
        }
      }
      this.page.oauthError.set(SNAPTRADE_TIMED_OUT);
    } finally {
      if (current()) this.page.oauthBusy.set(false);
    }
  }
}
