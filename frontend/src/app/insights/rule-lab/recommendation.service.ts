import { Injectable, inject, signal } from '@angular/core';
import { AuthService } from '../../core/session/auth.service';
import { readUserItem, writeUserItem } from '../../shared/user-storage';
import { RuleLabEnvelope, encodeId, ruleLabData } from '../../core/plan/plan-records';
import { watchEventStream } from './event-stream';

export const RECOMMENDATIONS_CACHE_KEY = 'vbk-plan-recommendations-v1';
export const NOT_READY_TO_REVIEW = 'This suggestion is not ready to review.';
export const CHOICE_NOT_SAVED = 'Your choice could not be saved.';

export interface PlanChange {
  ruleId: string;
  action: string;
  explanation: string;
  scope: { broker: string; account: string; currency: string };
  currentValue: unknown;
  proposedValue: unknown;
  evidence?: { before: number; after: number; triggerBefore: number; triggerAfter: number };
  estimate?: {
    protectionBefore: number | null;
    protectionAfter: number | null;
    tradeoffBefore: number | null;
    tradeoffAfter: number | null;
    currency: string;
  };
}

export interface PlanRecommendation {
  id: string;
  version: unknown;
  stale: boolean;
  canReview: boolean;
  comparison?: { items: PlanChange[] };
}

interface RecommendationList {
  items?: PlanRecommendation[];
  changesAllowed?: boolean;
}

/** The cloud's proposed rule changes, a per-user offline copy of the last good list, and the live event stream. */
@Injectable({ providedIn: 'root' })
export class RecommendationService {
  private readonly auth = inject(AuthService);

  readonly items = signal<PlanRecommendation[]>([]);
  readonly changesAllowed = signal(true);
  /** When the shown copy was saved; none while the list is live. */
  readonly cachedAt = signal<string | null>(null);

  userId(): string {
    const user = this.auth.user();
    const id = user?.user_id ?? user?.id;
    return id === undefined || id === null ? '' : String(id).trim();
  }

  async refresh(): Promise<void> {
    await this.auth.authPostStrict('/rule-lab/recommendations/refresh', {});
  }

  async load(): Promise<void> {
    const before = this.userId();
    this.removeUnsafeLegacyCache();
    const reply = await this.auth.authGet<RuleLabEnvelope<RecommendationList>>('/rule-lab/recommendations');
    const after = this.userId();
    if (reply?.success === true && before !== '' && before === after) {
      const items = Array.isArray(reply.data?.items) ? reply.data.items : [];
      this.items.set(items);
      this.changesAllowed.set(reply.data?.changesAllowed !== false);
      this.cachedAt.set(null);
      writeUserItem(RECOMMENDATIONS_CACHE_KEY, before, JSON.stringify({ savedAt: new Date().toISOString(), items }));
      return;
    }
    this.changesAllowed.set(false);
    const cached = after ? readCache(readUserItem(RECOMMENDATIONS_CACHE_KEY, after)) : null;
    this.items.set(cached ? cached.items.map((item) => ({ ...item, canReview: false })) : []);
    this.cachedAt.set(cached?.savedAt ?? null);
  }

  async choose(id: string, version: unknown, choice: 'snooze' | 'dismiss'): Promise<void> {
    const reply = await this.auth.authPutStrict<RuleLabEnvelope<unknown>>(`/rule-lab/recommendations/${encodeId(id)}/choice`, { version, choice });
    if (reply?.success !== true) throw new Error(CHOICE_NOT_SAVED);
    this.items.update((items) => items.filter((item) => item.id !== id));
  }

  async review(id: string): Promise<{ id: string }> {
    const reply = await this.auth.authPostStrict<RuleLabEnvelope<{ id: string }>>(`/rule-lab/recommendations/${encodeId(id)}/review`, {});
    const data = ruleLabData(reply);
    if (!data) throw new Error(NOT_READY_TO_REVIEW);
    return data;
  }

  watchChanges(onChange: () => Promise<void>): () => void {
    return watchEventStream(
      {
        url: this.auth.protectionUrl('/events'),
        waitForInit: () => this.auth.waitForInit(),
        accessToken: () => this.auth.getAccessToken(),
      },
      onChange,
    );
  }

  /** An older version kept the list under the bare key, where another user could read it. */
  removeUnsafeLegacyCache(): void {
    try {
      localStorage.removeItem(RECOMMENDATIONS_CACHE_KEY);
    } catch {
      // Blocked storage holds no copy to remove.
    }
  }
}

/** The stored copy, or none when it is missing or does not parse into a list. */
export function readCache(text: string | null): { savedAt: string | null; items: PlanRecommendation[] } | null {
  if (text === null) return null;
  try {
    const parsed = JSON.parse(text) as { savedAt?: unknown; items?: unknown };
    if (!parsed || !Array.isArray(parsed.items)) return null;
    return { savedAt: typeof parsed.savedAt === 'string' ? parsed.savedAt : null, items: parsed.items as PlanRecommendation[] };
  } catch {
    return null;
  }
}
