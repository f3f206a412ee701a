import { Injectable, inject } from '@angular/core';
import { AuthService } from '../core/session/auth.service';
import { Partner } from './partner-records';

export interface PartnerEdit {
  name: string;
  email: string | null;
  receives_daily_report: boolean;
  receives_rule_violations: boolean;
  receives_lock_events: boolean;
}

/** A partner's id as one path segment: an id holding "/" or ".." cannot retarget the request. */
const partnerPath = (id: string) => `/partners/${encodeURIComponent(id)}`;

/** The cloud's list of accountability partners and the changes to it. */
@Injectable({ providedIn: 'root' })
export class PartnersService {
  private readonly auth = inject(AuthService);

  /** The partners shown: every entry not marked inactive; null when the list could not be read. */
  async list(): Promise<Partner[] | null> {
    const list = await this.auth.authGet<Partner[]>('/partners');
    if (list === null) return null;
    return (Array.isArray(list) ? list : []).filter((partner) => partner.is_active !== false);
  }

  /** Fails with the HTTP error, whose status tells a known e-mail (409) apart. */
  async add(name: string, email: string): Promise<void> {
    await this.auth.authPostStrict('/partners', email === '' ? { name } : { name, email });
  }

  /** Whether the cloud answered the change with a body. */
  async save(id: string, edit: PartnerEdit): Promise<boolean> {
    return (await this.auth.authPut(partnerPath(id), edit)) !== null;
  }

  async remove(id: string): Promise<void> {
    await this.auth.authDelete(partnerPath(id));
  }

  async sendTest(id: string): Promise<void> {
    await this.auth.authPostStrict(`${partnerPath(id)}/test-report`, {});
  }
}
