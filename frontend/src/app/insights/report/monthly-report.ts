/** The monthly protection report and what its share preview shows of it. */

import { plural } from '../../shared/plural';
import { sharedRuleLabel } from '../rule-lab/rule-lab-helpers';

export interface MoneyEstimate {
  currency: string;
  low: number;
  high: number;
  method: string;
  limitations: string;
  evidenceCount: number;
}

export interface MonthlyReport {
  id: string;
  month: string;
  facts: { ruleLocks: number; selfStops: number; rulesHeldSessions: number; blockedAccessAttempts: number };
  percentages: { cleanSessionRate: number | null; cleanSessions: number; tradingSessions: number };
  estimates: MoneyEstimate[];
  period: { start: string; end: string };
  disclosure: string;
  rules: { id: string; value: number | string }[];
}

export interface ShareChoices {
  rules: boolean;
  evidence: boolean;
  percentages: boolean;
  dollars: boolean;
  name: boolean;
  referral: boolean;
}

export type ShareChoice = keyof ShareChoices;

export const DEFAULT_SHARE_CHOICES: ShareChoices = {
  rules: false,
  evidence: false,
  percentages: false,
  dollars: false,
  name: false,
  referral: false,
};

export const REPORT_DISCLOSURE = 'Past results and estimates are not promises.';
export const REPORT_TITLE = 'My protection this month';

export interface PreviewItem {
  key: ShareChoice;
  label: string;
  value: string;
}

const INCLUDED_IN_LINK = 'Included in the private link. This preview does not reveal it.';

/** Four digits, "-", and a month from 01 to 12. */
export function validMonth(value: string | null | undefined): value is string {
  return typeof value === 'string' && /^\d{4}-(0[1-9]|1[0-2])$/.test(value);
}

export function currentUtcMonth(now = new Date()): string {
  return now.toISOString().slice(0, 7);
}

/** An amount in the estimate's currency, US English, no decimals: 1234.5 USD is "$1,235". */
export function reportMoney(amount: number, currency: string): string {
  return new Intl.NumberFormat('en-US', { style: 'currency', currency, maximumFractionDigits: 0, minimumFractionDigits: 0 }).format(
    amount,
  );
}

/** The chosen parts of the report in their fixed order; also the sections of the PDF and the image. */
export function sharePreview(report: MonthlyReport | null, choices: ShareChoices, hasLink: boolean): PreviewItem[] {
  if (!report) return [];
  const { facts, percentages } = report;
  const items: PreviewItem[] = [
    {
      key: 'rules',
      label: 'My trading rules',
      value:
        report.rules.length === 0
          ? 'No trading rules are available for this report.'
          : report.rules.map((rule) => `${sharedRuleLabel(rule.id)}: ${rule.value}`).join(' - '),
    },
    {
      key: 'evidence',
      label: 'What my protection did',
      value:
        `${plural(facts.ruleLocks, 'rule stop', 'rule stops')} - ${plural(facts.selfStops, 'time I stopped', 'times I stopped')} - ` +
        `${plural(facts.rulesHeldSessions, 'clean trading day', 'clean trading days')} - ` +
        `${plural(facts.blockedAccessAttempts, 'blocked opening', 'blocked openings')}`,
    },
    {
      key: 'percentages',
      label: 'Clean trading days',
      value:
        percentages.cleanSessionRate === null
          ? 'Not enough trading days yet.'
          : `${percentages.cleanSessionRate}% (${percentages.cleanSessions} of ${percentages.tradingSessions} trading days)`,
    },
    {
      key: 'dollars',
      label: 'Estimated money protected',
      value:
        report.estimates.length === 0
          ? 'No money estimate is available yet.'
          : report.estimates
              .map((e) => `${reportMoney(e.low, e.currency)}-${reportMoney(e.high, e.currency)} ${e.currency}`)
              .join(' - '),
    },
    {
      key: 'name',
      label: 'My name',
      value: hasLink ? INCLUDED_IN_LINK : 'Your name will be added only when you create the private link.',
    },
    {
      key: 'referral',
      label: 'My Velbrook link',
      value: hasLink ? INCLUDED_IN_LINK : 'Your personal Velbrook link will be added only when you create the private link.',
    },
  ];
  return items.filter((item) => choices[item.key]);
}
