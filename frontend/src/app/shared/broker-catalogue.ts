export type BrokerTabId = 'all' | 'stocks' | 'options' | 'futures' | 'crypto' | 'forex';
type BrokerCategory = Exclude<BrokerTabId, 'all'>;

export const BROKER_TABS: ReadonlyArray<{ id: BrokerTabId; label: string }> = [
  { id: 'all', label: 'All' },
  { id: 'stocks', label: 'Stocks' },
  { id: 'options', label: 'Options' },
  { id: 'futures', label: 'Futures' },
  { id: 'crypto', label: 'Crypto' },
  { id: 'forex', label: 'Forex' },
];

export interface BrokerCatalogueEntry {
  id: string;
  name: string;
  categories: BrokerCategory[];
  supported: boolean;
  snaptrade?: string;
  readOnly?: boolean;
  note: string;
  logo: string;
  connectSteps?: string[];
  connectNote?: string;
}

export interface ResolvedAccountBroker {
  brokerId: string;
  label: string;
  number: string;
}

const VIA_SNAPTRADE = 'Connect via SnapTrade.';
const READ_ONLY_NOTE = 'Connect via SnapTrade · monitor + block only (read-only).';

function snaptrade(
  id: string,
  name: string,
  categories: BrokerCategory[],
  snaptradeId: string,
  logo: string,
  note = VIA_SNAPTRADE,
  readOnly = false,
): BrokerCatalogueEntry {
  return { id, name, categories, supported: true, snaptrade: snaptradeId, note, logo, ...(readOnly ? { readOnly } : {}) };
}

function readOnlyBroker(id: string, name: string, categories: BrokerCategory[], snaptradeId: string, logo: string, note = READ_ONLY_NOTE) {
  return snaptrade(id, name, categories, snaptradeId, logo, note, true);
}

export const BROKER_CATALOGUE: readonly BrokerCatalogueEntry[] = [
  { id: 'tradovate', name: 'Tradovate', categories: ['futures'], supported: true, logo: 'tradovate.png', note: 'OAuth 2.0 — server-side position lock.' },
  {
    id: 'ninjatrader',
    name: 'NinjaTrader',
    categories: ['futures'],
    supported: true,
    logo: 'ninjatrader.png',
    note: 'Enforced on this PC via a firewall rule — no login needed.',
  },
  {
    id: 'oanda',
    name: 'OANDA',
    categories: ['forex'],
    supported: true,
    logo: 'oanda.png',
    note: 'Personal API token — cloud-managed.',
    connectSteps: [
      "Sign in on OANDA's web site and open My Account.",
      'Under "Manage API Access", generate a Personal Access Token (a practice token comes from the fxTrade Practice login).',
      'Copy the token into the form below, choose Live or Practice, and press Connect.',
    ],
  },
  snaptrade('alpaca', 'Alpaca', ['stocks', 'options', 'crypto'], 'ALPACA-PAPER', 'alpaca.png', 'Connect Alpaca Paper via SnapTrade · paper account only.'),
  {
    id: 'forex-com',
    name: 'FOREX.com',
    categories: ['forex'],
    supported: false,
    logo: 'forexcom.png',
    note: 'Direct StoneX API integration — coming soon.',
  },
  snaptrade('etrade', 'E*TRADE', ['stocks', 'options'], 'ETRADE', 'etrade.png'),
  snaptrade('webull', 'Webull', ['stocks', 'options', 'crypto'], 'WEBULL', 'webull.png'),
  snaptrade('tastytrade', 'tastytrade', ['stocks', 'options', 'futures', 'crypto'], 'TASTYTRADE', 'tastytrade.png'),
  snaptrade('public', 'Public', ['stocks', 'options', 'crypto'], 'PUBLIC', 'public.jpg'),
  snaptrade('coinbase', 'Coinbase', ['crypto'], 'COINBASE', 'coinbase.jpg'),
  {
    ...snaptrade('kraken', 'Kraken', ['crypto'], 'KRAKEN', 'kraken.png'),
    connectSteps: [
      "Sign in on Kraken's web site, open Settings, then API, and create a new API key.",
      'Grant only the Query and Trade permissions and leave Withdrawal off — Velbrook never needs withdrawal access.',
      'Paste the key and its secret into the SnapTrade window that opens when you press Connect.',
    ],
  },
  snaptrade('questrade', 'Questrade', ['stocks', 'options'], 'QUESTRADE', 'questrade.png', 'Connect via SnapTrade · Canada.'),
  snaptrade('wealthsimple', 'Wealthsimple', ['stocks', 'crypto'], 'WEALTHSIMPLETRADE', 'wealthsimple.png', 'Connect via SnapTrade · Canada.'),
  snaptrade('trading212', 'Trading 212', ['stocks'], 'TRADING212', 'trading212.png', 'Connect via SnapTrade · UK/EU.'),
  snaptrade('stake-au', 'Stake Australia', ['stocks'], 'STAKEAUS', 'stake-au.jpg', 'Connect via SnapTrade · Australia.'),
  readOnlyBroker('robinhood', 'Robinhood', ['stocks', 'options', 'crypto'], 'ROBINHOOD', 'robinhood.png'),
  readOnlyBroker('fidelity', 'Fidelity', ['stocks', 'options'], 'FIDELITY', 'fidelity.png'),
  {
    ...readOnlyBroker(
      'interactive-brokers',
      'Interactive Brokers',
      ['stocks', 'options', 'futures', 'forex', 'crypto'],
      'INTERACTIVE-BROKERS-FLEX',
      'interactive-brokers.png',
    ),
    connectSteps: [
      'Sign in on the Interactive Brokers web site.',
      'From the top menu open Performance & Reports, then Third-Party Reports, and press the gear icon of the third-party services section.',
      'On the page that configures outside services, switch the SnapTrade service on; the broker then shows a query id of six or seven digits and a 24-digit code.',
      'Copy both values into the SnapTrade connection form that opens when you press Connect.',
    ],
    connectNote:
      'Interactive Brokers takes one to two business days to activate the connection and start providing data. Your accounts will not appear at once; they load by themselves once the broker goes live.',
  },
  readOnlyBroker('vanguard', 'Vanguard', ['stocks'], 'VANGUARD', 'vanguard.png'),
  readOnlyBroker('etoro', 'eToro', ['stocks', 'crypto', 'forex'], 'ETORO', 'etoro.jpg'),
  readOnlyBroker('zerodha', 'Zerodha', ['stocks', 'options'], 'ZERODHA', 'zerodha.png', 'Connect via SnapTrade · India · read-only.'),
  snaptrade('moomoo', 'Moomoo', ['stocks', 'options'], 'MOOMOO', 'moomoo.jpg'),
  snaptrade('webull-ca', 'Webull Canada', ['stocks', 'options'], 'WEBULL-CANADA', 'webull.png', 'Connect via SnapTrade · Canada.'),
  readOnlyBroker('chase', 'Chase', ['stocks'], 'CHASE', 'chase.jpg'),
  readOnlyBroker('wells-fargo', 'Wells Fargo', ['stocks'], 'WELLS-FARGO', 'wells-fargo.png'),
  readOnlyBroker('pnc', 'PNC Investments', ['stocks'], 'PNC', 'pnc.png'),
  readOnlyBroker('us-bank', 'U.S. Bank', ['stocks'], 'US-BANK', 'us-bank.png'),
  readOnlyBroker('tiaa', 'TIAA', ['stocks'], 'TIAA', 'tiaa.jpg'),
  readOnlyBroker('transamerica', 'Transamerica', ['stocks'], 'TRANSAMERICA', 'transamerica.jpg'),
  readOnlyBroker('td-direct', 'TD Direct Investing', ['stocks'], 'TD-DIRECT-INVESTING', 'td-direct.png', 'Connect via SnapTrade · Canada · read-only.'),
  readOnlyBroker('upstox', 'Upstox', ['stocks', 'options'], 'UPSTOX', 'upstox.jpg', 'Connect via SnapTrade · India · read-only.'),
];

const BROKER_PALETTE = ['#2563eb', '#7c3aed', '#db2777', '#dc2626', '#c2410c', '#a16207', '#15803d', '#0f766e', '#0e7490', '#4f46e5'];

export function findBroker(id: string): BrokerCatalogueEntry | undefined {
  return BROKER_CATALOGUE.find((entry) => entry.id === id);
}

/** A catalogue broker's name ("Tradovate"); an id the catalogue does not hold, as it is. */
export function brokerName(id: string): string {
  return findBroker(id)?.name ?? id;
}

/**
 * A broker login the service lists no account for yet, named by its broker ("Tradovate account");
 * the login itself ("tradovate/314351a27d00f367/live") is a key no trader knows. The service names
 * no broker for a Tradovate login.
 */
export function loginAccountName(brokerId: string): string {
  return `${brokerName(brokerId || 'tradovate')} account`;
}

export function normalizeBrokerName(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]/g, '');
}

function matchCatalogue(key: string): BrokerCatalogueEntry | undefined {
  const named = BROKER_CATALOGUE.map((entry) => ({ entry, norm: normalizeBrokerName(entry.name) }));
  const exact = named.find(({ norm }) => norm === key);
  if (exact) return exact.entry;
  let longestPrefix: { entry: BrokerCatalogueEntry; norm: string } | undefined;
  for (const candidate of named) {
    if (candidate.norm !== '' && key.startsWith(candidate.norm) && candidate.norm.length > (longestPrefix?.norm.length ?? 0)) {
      longestPrefix = candidate;
    }
  }
  if (longestPrefix) return longestPrefix.entry;
  return key.length >= 4 ? named.find(({ norm }) => norm.includes(key))?.entry : undefined;
}

/** Names an account's broker; a SnapTrade account's broker is only known from its title. */
export function resolveAccountBroker(broker: string, title: string | null | undefined, number: string): ResolvedAccountBroker {
  if (broker !== 'snaptrade' || !title) {
    return { brokerId: broker, label: findBroker(broker)?.name ?? broker, number };
  }
  const words = title
    .trim()
    .replace(/\s*N\/A$/i, '')
    .split(/\s+/)
    .filter((word) => word !== '');
  const last = words[words.length - 1];
  const numbered = words.length >= 2 && /\d/.test(last);
  const brokerPart = (numbered ? words.slice(0, -1) : words).join(' ');
  const accountNumber = numbered ? last : number.slice(0, 8);
  const match = matchCatalogue(normalizeBrokerName(brokerPart));
  return { brokerId: match?.id ?? 'snaptrade', label: brokerPart || 'SnapTrade', number: accountNumber };
}

export function brokerInitials(name: string): string {
  const words = name.replace(/[()*.]/g, ' ').split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return '?';
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (words[0][0] + words[1][0]).toUpperCase();
}

export function brokerColor(name: string): string {
  let hash = 0;
  for (let index = 0; index < name.length; index++) hash = (Math.imul(hash, 31) + name.charCodeAt(index)) >>> 0;
  return BROKER_PALETTE[hash % BROKER_PALETTE.length];
}
