import { BrokerCatalogueEntry, findBroker } from '../../shared/broker-catalogue';

const DESKTOP_BROKERS = ['tradovate', 'ninjatrader'];

/** Signed in through the shell and followed by the service on this computer. */
export const usesOAuth = (id: string): boolean => DESKTOP_BROKERS.includes(id);
/** Only desktop brokers hold more than one connected account. */
export const supportsAdditionalAccounts = (id: string): boolean => DESKTOP_BROKERS.includes(id);
/** A personal API token handed to the cloud. */
export const usesTokenAuth = (id: string): boolean => id === 'oanda';
/** Connected through the SnapTrade portal, managed in the cloud. */
export const usesSnapTrade = (id: string): boolean => !!findBroker(id)?.snaptrade;

export type ConnectionMode = 'unknown' | 'desktop' | 'token' | 'snaptrade' | 'coming-soon';

export function connectionMode(id: string, broker: BrokerCatalogueEntry | undefined): ConnectionMode {
  if (!broker) return 'unknown';
  if (usesOAuth(id)) return 'desktop';
  if (usesTokenAuth(id)) return 'token';
  if (usesSnapTrade(id)) return 'snaptrade';
  return 'coming-soon';
}

/** The cloud groups every SnapTrade broker's connections under one key. */
export function cloudKeyFor(id: string): string {
  return usesSnapTrade(id) ? 'snaptrade' : id;
}

/** The broker's name as the desktop sign-in's texts give it. */
export function desktopBrokerLabel(id: string): string {
  return id === 'ninjatrader' ? 'NinjaTrader' : 'Tradovate';
}
