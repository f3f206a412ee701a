import { HttpErrorResponse } from '@angular/common/http';
import { TestBed } from '@angular/core/testing';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { RuleConfig } from '../daemon/daemon-protocol';
import { AuthService } from '../session/auth.service';
import { CloudRulesService } from './cloud-rules.service';

const RULES = { active: true } as RuleConfig;

describe('CloudRulesService', () => {
  const protectionPutStrict = vi.fn();
  const protectionGet = vi.fn();
  let cloud: CloudRulesService;

  beforeEach(() => {
    protectionPutStrict.mockReset();
    protectionGet.mockReset();
    TestBed.configureTestingModule({ providers: [{ provide: AuthService, useValue: { protectionPutStrict, protectionGet } }] });
    cloud = TestBed.inject(CloudRulesService);
  });

  it.each([
    ['a full answer', { data: { version: 8, deferred: ['loss_limit'], effective_at: '2026-03-10T22:00:00Z' } }, { kind: 'saved', version: 8, deferred: ['loss_limit'], effectiveAt: '2026-03-10T22:00:00Z' }],
    ['an answer without data', {}, { kind: 'saved', version: 5, deferred: [], effectiveAt: null }],
    ['an empty body', null, { kind: 'saved', version: 5, deferred: [], effectiveAt: null }],
  ])('putDeviceRules with %s', async (_name, reply, expected) => {
    protectionPutStrict.mockResolvedValue(reply);
    await expect(cloud.putDeviceRules(RULES, 4)).resolves.toEqual(expected);
    expect(protectionPutStrict).toHaveBeenCalledWith('/device-rules', { rules: RULES, base_version: 4 });
  });

  it.each([
    [409, { kind: 'conflict' }],
    [500, { kind: 'failed' }],
    [0, { kind: 'failed' }],
  ])('putDeviceRules refused with status %d', async (status, expected) => {
    protectionPutStrict.mockRejectedValue(new HttpErrorResponse({ status }));
    await expect(cloud.putDeviceRules(RULES, 4)).resolves.toEqual(expected);
  });

  it('reads the device rules document with its defaults', async () => {
    protectionGet.mockResolvedValue({ data: { rules: RULES } });
    await expect(cloud.fetchDeviceRulesFull()).resolves.toEqual({ rules: RULES, pending: null, version: 0 });
    await expect(cloud.fetchDeviceRules()).resolves.toBe(RULES);
    protectionGet.mockResolvedValue({});
    await expect(cloud.fetchDeviceRulesFull()).resolves.toBeNull();
    await expect(cloud.fetchDeviceRules()).resolves.toBeNull();
  });
});
