import { PlanChange } from './recommendation.service';
import { RULE_LAB_LABELS, money } from './rule-lab-helpers';

const VERBS: Record<string, string> = { add: 'Add', modify: 'Change', keep: 'Keep', remove: 'Remove' };
const BROKER_NAMES: Record<string, string> = { tradovate: 'Tradovate', oanda: 'OANDA', alpaca: 'Alpaca', robinhood: 'Robinhood' };

const own = (table: Readonly<Record<string, string>>, key: string) => (Object.hasOwn(table, key) ? table[key] : null);

/** "Change Maximum trades each day"; an unknown action gives no verb, an unknown rule its id. */
export function changeHeading(change: Pick<PlanChange, 'action' | 'ruleId'>): string {
  const name = own(RULE_LAB_LABELS, change.ruleId) ?? change.ruleId;
  const verb = own(VERBS, change.action);
  return verb ? `${verb} ${name}` : name;
}

/** Known brokers by name; any other id in words: `interactive_brokers` gives Interactive Brokers. */
export function brokerName(broker: string): string {
  const id = broker.toLowerCase();
  return own(BROKER_NAMES, id) ?? id.replace(/(^|[-_])([a-z])/g, (_match, separator: string, letter: string) => `${separator ? ' ' : ''}${letter.toUpperCase()}`);
}

export function scopeLine(scope: PlanChange['scope']): string {
  if ((scope.broker ?? '').toLowerCase() === 'snaptrade') return `For account ${scope.account} (${scope.currency}) on your connected broker`;
  return `For ${brokerName(scope.broker ?? '')} account ${scope.account} (${scope.currency})`;
}

export function valueText(value: unknown): string {
  return value === null || value === undefined ? 'Not set' : String(value);
}

export function estimateText(amount: number | null | undefined, currency: string): string {
  return amount === null || amount === undefined ? 'Not enough data' : money(amount, currency);
}
