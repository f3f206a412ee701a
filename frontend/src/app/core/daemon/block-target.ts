import { BlockTarget } from './daemon-protocol';

/** The service's block target of a desktop-enforced broker; other brokers have none on this machine. */
export function blockTargetFor(brokerId: string): BlockTarget | null {
  if (brokerId === 'tradovate') return { kind: 'tradovate' };
  if (brokerId === 'ninjatrader') return { kind: 'ninja_trader' };
  return null;
}
