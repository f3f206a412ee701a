import { Injectable, inject } from '@angular/core';
import { AuthService } from '../core/session/auth.service';
import { InsightScope, InsightsEnvelope, InsightsView } from './insights-records';

/** Loads the insights view of one broker and account scope, and acknowledges patterns. */
@Injectable({ providedIn: 'root' })
export class InsightsViewService {
  private readonly auth = inject(AuthService);

  async load(scope: InsightScope): Promise<InsightsView | null> {
    const query = new URLSearchParams();
    if (scope.broker) query.set('broker', scope.broker);
    if (scope.broker && scope.account) query.set('account', scope.account);
    const suffix = query.size > 0 ? `?${query}` : '';
    const reply = await this.auth.authGet<InsightsEnvelope<InsightsView>>(`/insights/view${suffix}`);
    return reply?.data ?? null;
  }

  async acknowledge(patternId: string): Promise<boolean> {
    const reply = await this.auth.authPost<InsightsEnvelope<unknown>>(`/insights/patterns/${encodeURIComponent(patternId)}/acknowledge`, {});
    return reply?.success === true;
  }
}
