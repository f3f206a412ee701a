/** The discipline records the cloud computes from the trader's sessions and fills. */

export interface DisciplineDay {
  date: string;
  breaches: number;
  manualBlocks: number;
}

export interface TradingFigures {
  /** Rushed trades after a loss. */
  tiltTrips?: number;
  /** Trade size after a loss as a multiple of the usual size. */
  sizeEscalation?: number;
  /** How many times longer losing trades stay open. */
  dispositionRatio?: number;
  /** Today's pace as a multiple of the usual pace. */
  overtradeRatio?: number;
}

export interface DisciplineMetrics {
  disciplineStreakDays: number;
  windowDays: number;
  breachLocks: number;
  manualBlocks: number;
  trading: TradingFigures | null;
  days: DisciplineDay[];
}

/** One day's analysis; lists of them arrive newest first. */
export interface DailyInsight {
  date: string;
  insight: string;
  metrics: DisciplineMetrics | null;
}

export interface InsightSource {
  broker: string;
  account: string;
  label: string;
  /** "fresh" when current; any other word names its state. */
  status: string;
}

export interface DataFreshness {
  complete: boolean;
  staleSources: number;
  checkedAt: string;
}

/** The empty scope means all brokers; an account only together with a broker. */
export interface InsightScope {
  broker?: string;
  account?: string;
}

export interface BehaviorPattern {
  id: string;
  pattern_type: string;
  detected_at: string;
  acknowledged: boolean;
}

export interface WaitBucket {
  label: string;
  avgPnl: number;
  count?: number;
}

export interface Reentry {
  waitMin: number;
  pnl: number;
}

/** How the trader re-enters after losing trades, over the last 30 days; results in points. */
export interface LossReaction {
  medianWaitMin: number | null;
  prevMedianWaitMin: number | null;
  under5AvgPnl: number | null;
  over15AvgPnl: number | null;
  buckets: WaitBucket[];
  reentries: Reentry[];
}

export interface CostFinding {
  label: string;
  behavior: string;
  suggestedRuleId?: string;
  dollarCost: number;
  occurrences: number;
  confidence: string;
  counterfactualPnl: number;
  baselineComparison?: { inBucketAvg?: number | null; normalAvg?: number | null };
}

/** What undisciplined trades cost over the last 30 days, in dollars. */
export interface BehavioralCostReport {
  tradeCount: number;
  totalNetPnl: number;
  findings: CostFinding[];
}

export interface InsightsView {
  sources: InsightSource[];
  freshness: DataFreshness;
  patterns: BehaviorPattern[];
  lossReaction: LossReaction | null;
  history: DailyInsight[];
  metrics: DisciplineMetrics | null;
}

/** The account API's answer envelope. */
export interface InsightsEnvelope<T> {
  success?: boolean;
  data?: T;
}
