import { BreachAction, RuleConfig } from '../../core/daemon/daemon-protocol';
import { PLAN_RULE_IDS, PlanRuleId, RULE_DEFINITIONS, findRule } from '../rule-catalogue';
import { RuleId } from '../rule-model';

/** The page's per-user storage keys. */
export const RULES_KEY = 'velbrook-rules-v1';
export const EFFECTIVE_RULES_KEY = 'velbrook-effective-rules-v1';
export const BREACH_ACTION_KEY = 'velbrook-breach-action-v1';
export const DIRTY_RULES_KEY = 'velbrook-dirty-rules-v1';
export const PENDING_PLAN_ADOPTION_KEY = 'velbrook-pending-plan-adoption-v1';

/** The pseudo id of the breach action among staged and dirty ids. */
export const BREACH_ACTION_ID = 'breach_action';
export type EditId = RuleId | typeof BREACH_ACTION_ID;

export interface RuleEntry {
  enabled: boolean;
  value: number;
}

export type RulesMap = Record<RuleId, RuleEntry>;

/** A plan approval whose receipt is still owed to the cloud. */
export interface PendingPlanAdoption {
  id: string;
  ruleIds: PlanRuleId[];
  canonicalVersion?: number;
}

function parse(text: string | null): unknown {
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function defaultRules(): RulesMap {
  return Object.fromEntries(RULE_DEFINITIONS.map((d) => [d.id, { enabled: false, value: d.configValue }])) as RulesMap;
}

/** Stored entries over the defaults; a value of 0 or no number reads as the default. Never clamped. */
export function readRulesMap(text: string | null): RulesMap {
  const rules = defaultRules();
  const stored = parse(text);
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return rules;
  for (const definition of RULE_DEFINITIONS) {
    const entry = (stored as Record<string, unknown>)[definition.id] as { enabled?: unknown; value?: unknown } | undefined;
    if (entry === undefined || entry === null || typeof entry !== 'object') continue;
    const value = typeof entry.value === 'number' && Number.isFinite(entry.value) && entry.value !== 0 ? entry.value : definition.configValue;
    rules[definition.id] = { enabled: Boolean(entry.enabled), value };
  }
  return rules;
}

export function readEffectiveRules(text: string | null): RuleConfig | null {
  const parsed = parse(text);
  return parsed && typeof parsed === 'object' ? (parsed as RuleConfig) : null;
}

export function readBreachAction(text: string | null): BreachAction {
  return text === 'close_then_block' ? 'close_then_block' : 'wait_until_flat';
}

export function isEditId(id: unknown): id is EditId {
  return typeof id === 'string' && (id === BREACH_ACTION_ID || findRule(id) !== undefined);
}

export function readDirtyRules(text: string | null): Set<EditId> {
  const parsed = parse(text);
  return new Set(Array.isArray(parsed) ? parsed.filter(isEditId) : []);
}

export function readPendingPlanAdoption(text: string | null): PendingPlanAdoption | null {
  const parsed = parse(text) as Partial<PendingPlanAdoption> | undefined | null;
  if (!parsed || typeof parsed !== 'object') return null;
  const { id, ruleIds, canonicalVersion } = parsed;
  if (typeof id !== 'string' || id === '' || !Array.isArray(ruleIds)) return null;
  if (!ruleIds.every((ruleId) => (PLAN_RULE_IDS as readonly unknown[]).includes(ruleId))) return null;
  if (canonicalVersion !== undefined && !(Number.isInteger(canonicalVersion) && canonicalVersion >= 1)) return null;
  const adoption: PendingPlanAdoption = { id, ruleIds: [...new Set(ruleIds)] };
  if (canonicalVersion !== undefined) adoption.canonicalVersion = canonicalVersion;
  return adoption;
}
