import { Injectable, inject, signal } from '@angular/core';
import { AuthService } from '../session/auth.service';
import { RuleLabCapabilities, RuleLabEnvelope, encodeId, ruleLabData } from './plan-records';

// The capabilities request failed: said as a failure, beside its retry, never as a history still being prepared.
export const CAPABILITIES_FAILED = 'Could not load what Rule Lab can test. Check your connection and try again.';
export const RULE_TEST_FAILED = 'The rule test could not be completed.';
export const RECOMMENDATION_NOT_REVIEWABLE = 'This rule could not be opened for review.';

/** A rule test run as the cloud sends it; the screens read the fields they show. */
export type RuleTestRun = Record<string, unknown>;

/** What the rule lab can test, and the what-if rule tests themselves. */
@Injectable({ providedIn: 'root' })
export class RuleTestService {
  private readonly auth = inject(AuthService);

  readonly capabilities = signal<RuleLabCapabilities | null>(null);
  readonly run = signal<RuleTestRun | null>(null);
  readonly busy = signal(false);
  readonly error = signal<string | null>(null);

  async loadCapabilities(): Promise<RuleLabCapabilities | null> {
    this.error.set(null);
    const data = ruleLabData(await this.auth.authGet<RuleLabEnvelope<RuleLabCapabilities>>('/rule-lab/capabilities'));
    this.capabilities.set(data);
    if (data === null) this.error.set(CAPABILITIES_FAILED);
    return data;
  }

  async start(body: unknown): Promise<RuleTestRun> {
    this.busy.set(true);
    this.error.set(null);
    try {
      const data = ruleLabData(await this.auth.authPostStrict<RuleLabEnvelope<RuleTestRun>>('/rule-lab/runs', body).catch(() => null));
      if (data === null) {
        this.error.set(RULE_TEST_FAILED);
        throw new Error(RULE_TEST_FAILED);
      }
      this.run.set(data);
      return data;
    } finally {
      this.busy.set(false);
    }
  }

  async createReview(runId: string, recommendationId: string): Promise<unknown> {
    const path = `/rule-lab/runs/${encodeId(runId)}/recommendations/${encodeId(recommendationId)}/review`;
    const data = ruleLabData(await this.auth.authPostStrict<RuleLabEnvelope<unknown>>(path, {}).catch(() => null));
    if (data === null) throw new Error(RECOMMENDATION_NOT_REVIEWABLE);
    return data;
  }
}
