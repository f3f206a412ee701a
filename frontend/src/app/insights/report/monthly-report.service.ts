import { Injectable, inject } from '@angular/core';
import { AuthService } from '../../core/session/auth.service';
import { AnalysisJobService } from '../../core/plan/analysis-job.service';
import { RuleLabEnvelope, encodeId, ruleLabData, strictRuleLabData } from '../../core/plan/plan-records';
import { Partner } from '../../accountability/partner-records';
import { MonthlyReport, ShareChoices } from './monthly-report';

export const REPORT_NOT_READY = 'Your monthly report is not ready yet.';
export const LINK_NOT_CREATED = 'The private link could not be created.';
export const ACHIEVEMENT_NOT_VERIFIED = 'This achievement could not be verified.';
export const GRANT_NOT_CREATED = 'Partner access could not be created.';

export interface Badge {
  id: string;
  earned: boolean;
  name: string;
  description: string;
}

export interface AccessGrant {
  id: string;
  viewerName: string;
  token: string;
}

/** The cloud's monthly report, its private links and partner grants, and the user's badges. */
@Injectable({ providedIn: 'root' })
export class MonthlyReportService {
  private readonly auth = inject(AuthService);
  private readonly jobs = inject(AnalysisJobService);

  async generate(month: string): Promise<MonthlyReport> {
    const resultId = await this.jobs.run('report', { month });
    const report = ruleLabData(await this.auth.authGet<RuleLabEnvelope<MonthlyReport>>(`/rule-lab/reports/${encodeId(resultId)}`));
    if (!report) throw new Error(REPORT_NOT_READY);
    return report;
  }

  share(sourceId: string, options: ShareChoices): Promise<{ id: string; token: string }> {
    return strictRuleLabData(
      this.auth.authPostStrict<RuleLabEnvelope<{ id: string; token: string }>>('/rule-lab/shares', { sourceType: 'report', sourceId, options }),
      LINK_NOT_CREATED,
    );
  }

  async revoke(shareId: string): Promise<{ revoked: boolean }> {
    return { revoked: await this.auth.authDelete(`/rule-lab/shares/${encodeId(shareId)}`) };
  }

  async badges(): Promise<Badge[]> {
    return ruleLabData(await this.auth.authGet<RuleLabEnvelope<Badge[]>>('/gamification/badges')) ?? [];
  }

  shareAchievement(badgeId: string): Promise<{ token: string }> {
    return strictRuleLabData(
      this.auth.authPostStrict<RuleLabEnvelope<{ token: string }>>(`/gamification/badges/${encodeId(badgeId)}/share`, {}),
      ACHIEVEMENT_NOT_VERIFIED,
    );
  }

  async partners(): Promise<Partner[]> {
    const list = await this.auth.authGet<Partner[]>('/partners');
    return Array.isArray(list) ? list : [];
  }

  grant(partnerId: string, sourceId: string, options: ShareChoices): Promise<AccessGrant> {
    return strictRuleLabData(
      this.auth.authPostStrict<RuleLabEnvelope<AccessGrant>>('/rule-lab/access-grants', {
        partnerId,
        sourceType: 'report',
        sourceId,
        options,
      }),
      GRANT_NOT_CREATED,
    );
  }

  async revokeGrant(grantId: string): Promise<{ revoked: boolean }> {
    return { revoked: await this.auth.authDelete(`/rule-lab/access-grants/${encodeId(grantId)}`) };
  }
}
