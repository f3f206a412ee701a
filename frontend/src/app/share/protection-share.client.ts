import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { AuthService } from '../core/session/auth.service';
import { CapabilitySource, ProtectionPlan, RuleLabCapabilities, RuleLabEnvelope, encodeId, ruleLabData } from '../core/plan/plan-records';

/** What a private link or a partner's access shows. */
export interface SharedProtectionSnapshot {
  type: string;
  title?: string;
  name?: string;
  rules?: { id: string; value: number | string }[];
  facts?: { ruleLocks?: number; selfStops?: number; rulesHeldSessions?: number; blockedAccessAttempts?: number };
  estimates?: { low: number; high: number; currency: string }[];
  verified?: boolean;
  badge?: { name: string; description: string };
  disclosure?: string;
}

export const SHARE_UNAVAILABLE = 'This shared plan is unavailable.';
export const ACCESS_UNAVAILABLE = 'This partner access is unavailable.';
export const PLAN_NOT_COPIED = 'This plan could not be copied.';

function dataOrFail<T>(reply: RuleLabEnvelope<T> | null, failure: string): T {
  const data = ruleLabData(reply);
  if (data === null) throw new Error(failure);
  return data;
}

/** The cloud behind shared links: the open snapshot, a partner's access, and copying a shared plan. */
@Injectable({ providedIn: 'root' })
export class ProtectionShareClient {
  private readonly auth = inject(AuthService);
  private readonly http = inject(HttpClient);

  /** Open to anyone: sent without the signed-in user's token. */
  async view(token: string): Promise<SharedProtectionSnapshot> {
    const reply = await firstValueFrom(
      this.http.get<RuleLabEnvelope<SharedProtectionSnapshot>>(this.auth.url(`/protection-shares/${encodeId(token)}`)),
    );
    return dataOrFail(reply, SHARE_UNAVAILABLE);
  }

  async viewAccess(token: string): Promise<SharedProtectionSnapshot> {
    return dataOrFail(
      await this.auth.authGet<RuleLabEnvelope<SharedProtectionSnapshot>>(`/protection-access/${encodeId(token)}`),
      ACCESS_UNAVAILABLE,
    );
  }

  async sources(): Promise<CapabilitySource[]> {
    const capabilities = ruleLabData(await this.auth.authGet<RuleLabEnvelope<RuleLabCapabilities>>('/rule-lab/capabilities'));
    return (capabilities?.sources ?? []).filter((source) => source.connected);
  }

  async use(token: string, scope: { broker: string; account: string; currency: string }): Promise<ProtectionPlan> {
    const reply = await this.auth
      .authPostStrict<RuleLabEnvelope<ProtectionPlan>>(`/protection-shares/${encodeId(token)}/use`, { scope })
      .catch(() => null);
    return dataOrFail(reply, PLAN_NOT_COPIED);
  }
}
