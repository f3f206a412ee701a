import { Injectable, inject } from '@angular/core';
import { AuthService } from '../../core/session/auth.service';
import { CapabilitySource, RuleLabCapabilities, RuleLabEnvelope, encodeId, ruleLabData } from '../../core/plan/plan-records';

export const CHALLENGE_NOT_CHECKED = 'Your challenge could not be checked.';
export const CHALLENGE_NOT_LOADED = 'Challenge examples could not be loaded.';
export const PLAN_NO_LONGER_CURRENT = 'The suggested plan is no longer current.';

export interface ChallengeRules {
  startingBalance: number;
  profitTarget: number;
  drawdownAmount: number;
  drawdownType: 'end_of_day' | 'intraday';
  dailyLossLimit: number;
  consistencyPercent: number;
  minimumDays: number;
  fees: number;
  timezone: string;
  templateVersion: string;
}

export interface ChallengeTemplate {
  id: string;
  version: string | number;
  name: string;
  rules: ChallengeRules;
}

export interface Chance {
  low: number;
  high: number;
}

export interface ChallengeResult {
  id: string;
  result: {
    historical: { passes: number; attempts: number; runs?: Array<{ state: string; reason?: string | null }> };
    future: (Chance & { simulations: number; modelVersion: string }) | null;
    evidence: { eligibleTrades: number; tradingDays: number };
    recommendations?: Array<{ id: string; value: unknown; why: string }>;
    planComparison: { current: Chance; safer: Chance; disclosure: string } | null;
  };
}

export interface ChallengeRunBody {
  scope: { broker: string; account: string; currency: string };
  templateId?: string;
  templateVersion?: string | number;
  custom?: ChallengeRules;
}

/** Replays the trader's past trades against a prop challenge's rules, in the cloud. */
@Injectable({ providedIn: 'root' })
export class ChallengeService {
  private readonly auth = inject(AuthService);

  /** The challenge templates and the accounts to check; fails when either cannot be read. */
  async load(): Promise<{ templates: ChallengeTemplate[]; sources: CapabilitySource[] }> {
    const [templates, capabilities] = (await Promise.all([
      this.auth.authGet<RuleLabEnvelope<ChallengeTemplate[]>>('/rule-lab/challenges/templates'),
      this.auth.authGet<RuleLabEnvelope<RuleLabCapabilities>>('/rule-lab/capabilities'),
    ])).map((reply) => ruleLabData<unknown>(reply)) as [ChallengeTemplate[] | null, RuleLabCapabilities | null];
    if (templates === null || capabilities === null) throw new Error(CHALLENGE_NOT_LOADED);
    return { templates, sources: capabilities.sources ?? [] };
  }

  async run(body: ChallengeRunBody): Promise<ChallengeResult> {
    const data = ruleLabData(await this.auth.authPostStrict<RuleLabEnvelope<ChallengeResult>>('/rule-lab/challenges/runs', body));
    if (!data) throw new Error(CHALLENGE_NOT_CHECKED);
    return data;
  }

  async review(runId: string): Promise<{ id: string }> {
    const path = `/rule-lab/challenges/runs/${encodeId(runId)}/review`;
    const data = ruleLabData(await this.auth.authPostStrict<RuleLabEnvelope<{ id: string }>>(path, {}));
    if (!data) throw new Error(PLAN_NO_LONGER_CURRENT);
    return data;
  }
}
