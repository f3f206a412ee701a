import { Injectable, inject } from '@angular/core';
import { RuleConfig } from '../daemon/daemon-protocol';
import { httpStatusOf } from '../session/failure-message';
import { AuthService } from '../session/auth.service';
import { CloudConnection, normalizeConnection } from './cloud-connection';

export interface DeviceRulesDocument {
  rules: RuleConfig | null;
  pending: { rules: RuleConfig; effective_at: string } | null;
  version: number;
}

export type DeviceRulesWriteResult =
  | { kind: 'saved'; version: number; deferred: unknown[]; effectiveAt: string | null }
  | { kind: 'conflict' }
  | { kind: 'failed' };

/** One service-side broker login as the cloud lists it; other fields travel along untouched. */
export interface DeviceConnection {
  login: string;
  broker: string;
  demo: boolean;
  [field: string]: unknown;
}

type Envelope<T> = { data?: T } | null;

/** Thin client of the cloud's shared protection records; no caching, no retries. */
@Injectable({ providedIn: 'root' })
export class CloudRulesService {
  private readonly auth = inject(AuthService);

  async fetchDeviceRules(): Promise<RuleConfig | null> {
    const reply = await this.auth.protectionGet<Envelope<{ rules?: RuleConfig }>>('/device-rules');
    return reply?.data?.rules ?? null;
  }

  async fetchDeviceRulesFull(): Promise<DeviceRulesDocument | null> {
    const reply = await this.auth.protectionGet<Envelope<Partial<DeviceRulesDocument>>>('/device-rules');
    const data = reply?.data;
    if (!data) return null;
    return { rules: data.rules ?? null, pending: data.pending ?? null, version: data.version ?? 0 };
  }

  /** Never fails: a version conflict and every other failure come back as result kinds. */
  async putDeviceRules(rules: RuleConfig, baseVersion: number): Promise<DeviceRulesWriteResult> {
    try {
      const reply = await this.auth.protectionPutStrict<
        Envelope<{ version?: number; deferred?: unknown[]; effective_at?: string }>
      >('/device-rules', { rules, base_version: baseVersion });
      const data = reply?.data;
      return {
        kind: 'saved',
        version: data?.version ?? baseVersion + 1,
        deferred: data?.deferred ?? [],
        effectiveAt: data?.effective_at ?? null,
      };
    } catch (failure) {
      return httpStatusOf(failure) === 409 ? { kind: 'conflict' } : { kind: 'failed' };
    }
  }

  async fetchDeviceConnections(): Promise<DeviceConnection[] | null> {
    const reply = await this.auth.authGet<Envelope<{ connections?: DeviceConnection[] }>>('/device-connections');
    return reply?.data?.connections ?? null;
  }

  async fetchConnections(): Promise<CloudConnection[] | null> {
    const reply = await this.auth.authGet<unknown>('/connections');
    if (reply === null) return null;
    return Array.isArray(reply) ? reply.map((entry) => normalizeConnection(entry as Record<string, unknown>)) : null;
  }
}
