import { Injectable, inject } from '@angular/core';
import { AuthService } from '../session/auth.service';
import { RuleLabEnvelope, encodeId, ruleLabData } from './plan-records';

export const JOB_POLL_MS = 500;
export const JOB_MAX_POLLS = 240;

export const JOB_NOT_STARTED = 'Analysis could not be started.';
export const JOB_FAILED = 'Analysis could not be completed. Please try again.';
export const JOB_TOO_LONG = 'Analysis is taking longer than expected. You can safely try again.';

interface JobState {
  id?: string;
  status?: string;
  resultId?: string;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Runs a long cloud analysis and waits for the id of its result. */
@Injectable({ providedIn: 'root' })
export class AnalysisJobService {
  private readonly auth = inject(AuthService);

  async run(kind: string, input: unknown): Promise<string> {
    const started = ruleLabData(await this.auth.authPostStrict<RuleLabEnvelope<JobState>>('/rule-lab/jobs', { kind, input }));
    if (!started?.id) throw new Error(JOB_NOT_STARTED);
    for (let poll = 0; poll < JOB_MAX_POLLS; poll++) {
      const job = ruleLabData(await this.auth.authGet<RuleLabEnvelope<JobState>>(`/rule-lab/jobs/${encodeId(started.id)}`));
      if (job?.status === 'completed' && job.resultId) return job.resultId;
      if (job?.status === 'failed') throw new Error(JOB_FAILED);
      await pause(JOB_POLL_MS);
    }
    throw new Error(JOB_TOO_LONG);
  }
}
