/**
 * What Velbrook can do on a broker account, in the words every screen uses for it: the broker
 * pages, the setup plan step and the Rules plan review all read this one table.
 */
export type BrokerCapability = 'full' | 'watch_only';

export interface CapabilityText {
  title: string;
  /** What happens to an open trade when a rule is broken. */
  openTrades: string;
}

export const CAPABILITY_TEXTS: Readonly<Record<BrokerCapability, CapabilityText>> = {
  full: {
    title: 'Full enforcement — monitor, block, and flatten',
    openTrades: 'Velbrook can close your open trades when a rule is broken, if you give it permission.',
  },
  watch_only: {
    title: 'Read-only broker — monitoring and blocking only',
    openTrades: 'Velbrook cannot close open trades here: it waits until your open trade is closed, then blocks.',
  },
};

export function capabilityText(canClose: boolean): CapabilityText {
  return CAPABILITY_TEXTS[canClose ? 'full' : 'watch_only'];
}
