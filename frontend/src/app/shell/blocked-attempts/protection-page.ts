import { InjectionToken } from '@angular/core';
import { DaemonStatus } from '../../core/daemon/daemon-protocol';
import { environment } from '../../core/environments/environment';
import { invokeHost, isDesktopOnlyFeatureAllowed } from '../../core/host/host-bridge';

/** Opens the protection page at an address; the desktop host shows it in its own window. */
export type ProtectionPageOpener = (url: string) => Promise<void>;

export const PROTECTION_PAGE_OPENER = new InjectionToken<ProtectionPageOpener>('PROTECTION_PAGE_OPENER', {
  providedIn: 'root',
  factory: () => async (url: string) => {
    if (isDesktopOnlyFeatureAllowed()) await invokeHost('show_protection_page', { url });
  },
});

/** The page's address, with the latest release of the enforced Tradovate groups as its fragment. */
export function protectionPageUrl(status: DaemonStatus, pageUrl = environment.protectionPageUrl): string {
  const releases = status.brokers
    .filter((group) => group.group === 'tradovate' && group.enforcing)
    .map((group) => group.release_at)
    .filter((time): time is number => typeof time === 'number' && time > 0);
  if (releases.length === 0) return pageUrl;
  return `${pageUrl}#release_at=${Math.trunc(Math.max(...releases))}`;
}

export function tradovateEnforcing(status: DaemonStatus): boolean {
  return status.brokers.some((group) => group.group === 'tradovate' && group.enforcing);
}
