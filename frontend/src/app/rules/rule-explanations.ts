import { RuleDefinition, RulePreset } from './rule-catalogue';

const plural = (n: number) => (n === 1 ? '' : 's');

export function money(n: number): string {
  return `$${Math.round(n).toLocaleString('en-US')}`;
}

export function ordinal(n: number): string {
  const lastTwo = n % 100;
  if (lastTwo >= 11 && lastTwo <= 13) return `${n}th`;
  const suffix = { 1: 'st', 2: 'nd', 3: 'rd' }[n % 10] ?? 'th';
  return `${n}${suffix}`;
}

/** A minute of the day written as "3:45 PM". */
function clockTime(minuteOfDay: number): string {
  const hour = Math.floor(minuteOfDay / 60);
  const minute = String(minuteOfDay % 60).padStart(2, '0');
  return `${((hour + 11) % 12) + 1}:${minute} ${hour < 12 ? 'AM' : 'PM'}`;
}

/** The time N minutes before the 4:00 PM close. */
export function minusFromClose(n: number): string {
  return clockTime(960 - n);
}

/** The time N minutes after the 9:30 AM open. */
export function openEnd(n: number): string {
  return clockTime(570 + n);
}

const WEEKLY_RELEASE =
  "that broker stays locked for the rest of the week. You can't trade it, turn the rule off, or unlock early — only support can lift it";
const DAILY_RELEASE =
  "that broker stays locked for the rest of the day. You can't trade it, turn the rule off, or unlock early — only support can lift it. This is on purpose, so you can't change your mind in the heat of the moment";

/** What happens once a rule locks, and an example, for a rule at value N. */
export function releaseInfo(definition: RuleDefinition, n: number): { release: string; example: string } {
  switch (definition.id) {
    case 'cooldown':
      return {
        release: `that broker is locked for ${n} minute${plural(n)}, then opens again on its own`,
        example:
          `Example: if you take a losing trade at 10:00 AM, that broker stays locked until about ` +
          `10:${String(n % 60).padStart(2, '0')}${n >= 60 ? '+' : ''} — roughly ${n} minute${plural(n)} — and then opens by itself.`,
      };
    case 'trading_hours':
      return {
        release: 'every account is locked outside your chosen hours and opens again on its own when those hours start',
        example: 'Example: with regular hours, accounts are locked overnight and open again at 9:30 AM ET.',
      };
    case 'avoid_open':
      return {
        release: `every account is locked for the first ${n} minutes after the open and opens again on its own after that`,
        example: `Example: accounts are locked from 9:30 AM until ${openEnd(n)} ET, then open by themselves.`,
      };
    case 'avoid_close':
      return {
        release: `every account is locked for the last ${n} minutes before the close and opens again at 4:00 PM ET`,
        example: `Example: accounts lock at ${minusFromClose(n)} ET and open again for the next session.`,
      };
    case 'block_premarket':
      return {
        release: 'every account is locked before the open and opens again on its own at 9:30 AM ET',
        example: 'Example: accounts stay locked until 9:30 AM ET, then open for the day.',
      };
    case 'block_lunch':
      return {
        release: 'every account is locked over lunch and opens again on its own at 1:00 PM ET',
        example: 'Example: accounts lock from 11:30 AM to 1:00 PM ET and open again by themselves at 1:00 PM.',
      };
    case 'block_friday_afternoon':
      return {
        release: 'every account is locked on Friday afternoon and opens again when the day ends',
        example: 'Example: on Friday, accounts lock at 2:00 PM ET for the rest of the day.',
      };
    case 'weekly_loss':
      return {
        release: WEEKLY_RELEASE,
        example: `Example: with a ${money(n)} weekly loss limit, the moment that broker is down ${money(n)} for the week, it locks until next week.`,
      };
    case 'weekly_profit_target':
      return {
        release: WEEKLY_RELEASE,
        example: `Example: with a ${money(n)} weekly goal, the moment that broker is up ${money(n)} for the week, it locks until next week so you keep the win.`,
      };
    case 'max_daily_loss':
      return {
        release: DAILY_RELEASE,
        example: `Example: with a ${money(n)} daily loss limit, the moment that broker is down ${money(n)} for the day, it locks until tomorrow.`,
      };
    case 'daily_profit_target':
      return {
        release: DAILY_RELEASE,
        example: `Example: with a ${money(n)} daily goal, the moment that broker is up ${money(n)} for the day, it locks until tomorrow so you keep the win.`,
      };
    case 'max_trades':
      return {
        release: DAILY_RELEASE,
        example: `Example: with a ${n}-trade limit, your ${ordinal(n)} trade of the day locks that broker until tomorrow.`,
      };
    case 'max_contracts':
      return {
        release: DAILY_RELEASE,
        example: `Example: with a ${n}-contract limit, the moment you're holding ${n} contracts, that broker locks until tomorrow.`,
      };
    case 'max_contracts_symbol':
      return {
        release: DAILY_RELEASE,
        example: `Example: with a ${n}-per-symbol limit, holding ${n} contracts in one market locks that broker until tomorrow.`,
      };
    case 'max_open_positions':
      return {
        release: DAILY_RELEASE,
        example: `Example: with a ${n}-position limit, opening your ${ordinal(n)} position locks that broker until tomorrow.`,
      };
    case 'max_losses':
      return {
        release: DAILY_RELEASE,
        example: `Example: with a ${n}-loss limit, ${n} losing trades in a row lock that broker until tomorrow.`,
      };
    case 'psi_guard':
      return {
        release: DAILY_RELEASE,
        example: `Example: if that broker's discipline score drops to ${n}, it locks until tomorrow.`,
      };
  }
}

const TIME_SCOPE = "every account on every broker you've connected — it's a clock rule, so it applies to all of them";
const BROKER_SCOPE = 'every account you hold at that broker — not just the one that broke it. Your accounts at your other brokers keep trading';

/** The body of the confirmation that switches one rule on at value N. */
export function confirmBody(definition: RuleDefinition, n: number): string {
  const { release, example } = releaseInfo(definition, n);
  const scope = definition.category === 'time' ? TIME_SCOPE : BROKER_SCOPE;
  return `When you break this rule, Velbrook locks ${scope}. Once it locks, ${release}. ${example}`;
}

export function presetBody(preset: RulePreset): string {
  return (
    `The ${preset.name} preset turns on several rules at once. Break any one of them and Velbrook locks every account ` +
    `you hold at that broker — not just the one that broke it — while your accounts at your other brokers keep trading. ` +
    `Some locks open again after a short cool-off; others stay locked until the end of the day or week. While locked, ` +
    `you can't trade or change rules, and there's no way to unlock yourself early. Example: hit the preset's daily loss ` +
    `limit and every account at that broker locks until tomorrow.`
  );
}
