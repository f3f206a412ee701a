import { Injectable, inject } from '@angular/core';
import { DaemonService, OAuthTokenRecord } from '../../core/daemon/daemon.service';
import { Logger } from '../../core/logging/logger';
import { LockStateService } from '../../lock/lock-state.service';
import { orTradovate } from '../list/connection-rows';
import { failureText, pause } from '../../shared/pause';
import { BrokerPageState } from './broker-page.state';
import { ConnectionVerifier, verificationFailedText } from './connection-verifier.service';

const TOKEN_POLL_TRIES = 150;
const TOKEN_POLL_PAUSE_MS = 2000;
export const SIGN_IN_TIMED_OUT = 'Timed out waiting for sign-in.';
export const NO_ACCESS_TOKEN = 'No access token returned.';

/**
 * The desktop sign-in of Tradovate and NinjaTrader: the shell runs the browser sign-in against
 * the cloud, the token goes to the service, and the page waits until the new account shows in
 * the service's feed and in the cloud's device connections.
 */
@Injectable()
export class DesktopSignInFlow {
  private readonly page = inject(BrokerPageState);
  private readonly daemon = inject(DaemonService);
  private readonly lockState = inject(LockStateService);
  private readonly verifier = inject(ConnectionVerifier);

  /** Never rejects: every failure ends in the page's status line. */
  async oauthLogin(): Promise<void> {
    const brokerId = this.page.id();
    this.page.oauthError.set(null);
    this.page.oauthDone.set(false);
    this.page.oauthBusy.set(true);
    try {
      const loginsBefore = await this.currentLogins(brokerId, true);
      const state = await this.daemon.oauthBegin();
      const answer = await this.pollForToken(state);
      if (!answer) throw new Error(SIGN_IN_TIMED_OUT);
      const token = String(answer['access_token'] ?? answer['accessToken'] ?? '');
      if (!token) throw new Error(NO_ACCESS_TOKEN);
      await this.daemon.connectOAuth(token, this.page.cDemo, brokerId);
      this.daemon.startFeedPolling();
      await this.verify(brokerId, loginsBefore);
      this.page.oauthDone.set(true);
      await this.page.continueProtectionJourney();
    } catch (failure) {
      this.page.oauthError.set(failureText(failure));
    } finally {
      this.page.oauthBusy.set(false);
    }
  }

  /** The token answer, or null once the last try found the sign-in still unfinished. */
  async pollForToken(state: string): Promise<OAuthTokenRecord | null> {
    for (let attempt = 0; attempt < TOKEN_POLL_TRIES; attempt++) {
      const answer = await this.daemon.oauthPoll(state);
      if (answer) return answer;
      await pause(TOKEN_POLL_PAUSE_MS);
    }
    return null;
  }

  /**
   * A verification that times out tells the user no account was added; the logins this sign-in
   * brought into the service are disconnected first, so that this stays true.
   */
  private async verify(brokerId: string, loginsBefore: ReadonlySet<string>): Promise<void> {
    try {
      await this.verifier.verifyDaemonBroker(brokerId);
    } catch (failure) {
      if (failureText(failure) === verificationFailedText(brokerId)) await this.disconnectNewLogins(brokerId, loginsBefore);
      throw failure;
    }
  }

  private async disconnectNewLogins(brokerId: string, loginsBefore: ReadonlySet<string>): Promise<void> {
    const appeared = [...(await this.currentLogins(brokerId, false))].filter((login) => !loginsBefore.has(login));
    for (const login of appeared) {
      await this.daemon.disconnect(login).catch((failure) => Logger.warn('disconnect after failed verification:', login, failure));
    }
  }

  /**
   * The broker's logins in the service's feed; with `withRecorded` also the logins the cloud
   * records for this device, so that no login known before the sign-in is ever taken away.
   */
  private async currentLogins(brokerId: string, withRecorded: boolean): Promise<Set<string>> {
    const feed = await this.daemon.getFeed(true).catch(() => this.daemon.feed());
    const logins = new Set<string>();
    for (const account of feed?.accounts ?? []) {
      if (orTradovate(account.broker) === brokerId && account.login) logins.add(account.login);
    }
    if (!withRecorded) return logins;
    for (const login of this.lockState.deviceLogins()) {
      if (orTradovate(login.broker) === brokerId) logins.add(login.login);
    }
    return logins;
  }
}
