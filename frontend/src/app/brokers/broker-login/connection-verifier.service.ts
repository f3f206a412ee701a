import { Injectable, inject } from '@angular/core';
import { DaemonService } from '../../core/daemon/daemon.service';
import { CloudRulesService } from '../../core/cloud/cloud-rules.service';
import { orTradovate } from '../list/connection-rows';
import { pause } from '../../shared/pause';
import { desktopBrokerLabel } from './broker-modes';

/** Texts the service leaves in the feed when the cloud refused to record a new connection. */
const CLOUD_REFUSAL_PREFIXES = ['Velbrook cannot move this broker account', 'Velbrook could not save this broker connection'];

export interface VerifyOptions {
  attempts?: number;
  intervalMs?: number;
}

export function verificationFailedText(brokerId: string): string {
  return `We signed you in, but could not verify a ${desktopBrokerLabel(brokerId)} account. No account was added. Please try again.`;
}

/**
 * Waits until the service's feed lists an account of the broker that the cloud's shared
 * device-connection record lists too: only then does a desktop sign-in count as connected.
 */
@Injectable({ providedIn: 'root' })
export class ConnectionVerifier {
  private readonly daemon = inject(DaemonService);
  private readonly cloud = inject(CloudRulesService);

  async verifyDaemonBroker(brokerId: string, { attempts = 60, intervalMs = 2000 }: VerifyOptions = {}): Promise<void> {
    for (let attempt = 0; attempt < attempts; attempt++) {
      const feed = await this.daemon.getFeed(true).catch(() => null);
      const lastError = feed?.last_error ?? '';
      for (const prefix of CLOUD_REFUSAL_PREFIXES) {
        if (lastError.startsWith(prefix)) throw new Error(lastError);
      }
      const candidates = (feed?.accounts ?? []).filter((account) => orTradovate(account.broker) === brokerId && account.login);
      if (feed?.connected && feed.authenticated && candidates.length > 0) {
        const recorded = new Set(
          ((await this.cloud.fetchDeviceConnections()) ?? []).filter((entry) => entry.broker === brokerId).map((entry) => entry.login),
        );
        if (candidates.some((account) => recorded.has(account.login))) return;
      }
      if (attempt < attempts - 1) await pause(intervalMs);
    }
    throw new Error(verificationFailedText(brokerId));
  }
}
