/** Records of the cloud's rule lab: trade-history imports, protection plans and their scopes. */

export interface HistorySource {
  broker: string;
  label: string;
  account: string;
  currency: string;
  connected: boolean;
  /** "hard" and "mcp_close" mean positions may be closed there. */
  enforcementMode: string;
  eligibleTrades: number | null;
}

export type CapabilitySource = HistorySource;

/** What the cloud can replay: the sources, the rules it can test and the state of the history. */
export interface RuleLabCapabilities {
  sources: CapabilitySource[];
  supportedRules?: string[];
  /** Time of the newest trade (ISO 8601). */
  lastTradeAt?: string;
  eligibleTrades?: number;
  ineligibleTrades?: number;
  checkedAt?: string;
}

export interface HistoryImport {
  /** "completed" when done; anything else means still checking. */
  status: string;
  sourceVersion?: string;
  progress: {
    checkedAt: string;
    sources: HistorySource[];
    currencies: Array<{ currency: string; eligibleTrades: number }>;
    eligibleTrades: number;
    sessions: number;
    ineligibleRows: number;
    firstTradeAt?: string;
    lastTradeAt?: string;
    evidence: string;
    missingSources: string[];
  };
}

export interface PlanScope {
  broker: string;
  account: string;
  currency: string;
  enforcementMode: string;
}

export interface PlanRule {
  id: string;
  value: number;
  scope: PlanScope;
  breachAction: 'wait_until_flat' | 'close_then_block';
  reason: string;
  evidence?: { eligibleTrades: number; sessions: number; triggerOpportunities: number };
  historical?: { avoidedLoss: number; tradeoff: string; currency: string };
}

export interface ProtectionPlan {
  id: string;
  version: number;
  kind: string;
  title: string;
  message: string;
  scope: PlanScope;
  period: { from: string; to: string };
  weaknesses: Array<{ id: string; title: string; message: string; period: unknown }>;
  rules: PlanRule[];
  sourceVersion?: string;
}

/** Every answer of the rule lab carries `success` beside `data`; without `success` true there is no data. */
export interface RuleLabEnvelope<T> {
  success?: boolean;
  data?: T;
}

export function ruleLabData<T>(reply: RuleLabEnvelope<T> | null | undefined): T | null {
  return reply?.success === true && reply.data !== undefined && reply.data !== null ? reply.data : null;
}

export const encodeId = (id: string) => encodeURIComponent(id);

/** The `data` of a strict rule-lab call, or a failure with `failure` when the call or its `success` failed. */
export async function strictRuleLabData<T>(request: Promise<RuleLabEnvelope<T> | null>, failure: string): Promise<T> {
  const data = ruleLabData(await request.catch(() => null));
  if (data === null) throw new Error(failure);
  return data;
}
