import { Injectable, inject } from '@angular/core';
import { AuthService } from '../session/auth.service';
import { RuleLabEnvelope, encodeId, ruleLabData } from './plan-records';

export const RULE_REVIEW_NOT_COMPLETED = 'The rule review could not be completed.';

/** A rule review record as far as the rules page reads it. */
export interface RuleReviewRecord {
  id?: string;
  proposal?: { rule?: { id?: string; value?: unknown }; scope?: { broker?: string; account?: string } };
}

/** Rule reviews prepared in the rule lab, loaded for the rules page and adopted once their rule is saved. */
@Injectable({ providedIn: 'root' })
export class RuleReviewService {
  private readonly auth = inject(AuthService);

  async load(id: string): Promise<RuleReviewRecord | null> {
    return ruleLabData(await this.auth.authGet<RuleLabEnvelope<RuleReviewRecord>>(`/rule-lab/reviews/${encodeId(id)}`));
  }

  /** Fails with the request's error, or the fixed text when the answer carries no data. */
  async adopt(id: string, canonicalVersion: number): Promise<unknown> {
    const reply = await this.auth.authPostStrict<RuleLabEnvelope<unknown>>(`/rule-lab/reviews/${encodeId(id)}/adopt`, {
      canonicalVersion,
    });
    const data = ruleLabData(reply);
    if (data === null) throw new Error(RULE_REVIEW_NOT_COMPLETED);
    return data;
  }
}
