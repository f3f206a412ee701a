import { Injectable, inject } from '@angular/core';
import { AuthService } from '../core/session/auth.service';
import { httpStatusOf } from '../core/session/failure-message';
import { InsightScope, InsightsEnvelope, InsightsView } from './insights-records';

/** The view request failed (unanswered, refused, a server error): no proof that there is no view. */
export class ViewRequestFailed extends Error {
  constructor(readonly failure: unknown) {
    super('the insights view could not be read');
  }
}

/** Loads the insights view of one broker and account scope, and acknowledges patterns. */
@Injectable({ providedIn: 'root' })
export class InsightsViewService {
  private readonly auth = inject(AuthService);

  /** The scope's view; null when the cloud has none for it (404, or no data); ViewRequestFailed when it could not be read. */
  async load(scope: InsightScope): Promise<InsightsView | null> {
    const query = new URLSearchParams();
    if (scope.broker) query.set('broker', scope.broker);
    if (scope.broker && scope.account) query.set('account', scope.account);
    const suffix = query.size > 0 ? `?${query}` : '';
    try {
      const reply = await this.auth.authGetStrict<InsightsEnvelope<InsightsView>>(`/insights/view${suffix}`);
      return reply?.data ?? null;
    } catch (failure) {
      if (httpStatusOf(failure) === 404) return null;
      throw new ViewRequestFailed(failure);
    }
  }

  async acknowledge(patternId: string): Promise<boolean> {
    const reply = await this.auth.authPost<InsightsEnvelope<unknown>>(`/insights/patterns/${encodeURIComponent(patternId)}/acknowledge`, {});
    return reply?.success === true;
  }
}
