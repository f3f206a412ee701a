import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { formatDollars } from '../discipline-score';
import { BehavioralCostReport, CostFinding } from '../insights-records';
import { ARM_BUTTON, findingRule, findingWhy, ledgerRowOpacity, ledgerSummary } from './evidence';

/** What undisciplined trades cost in dollars over the last 30 days. */
@Component({
  selector: 'app-cost-ledger',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="cost-ledger">
      <div class="flex items-start justify-between gap-3">
        <div>
          <h3 class="font-semibold">What indiscipline cost you</h3>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Last 30 days{{ report() ? ' · ' + report()!.tradeCount + ' round trips' : '' }}</p>
        </div>
        @if (summary(); as totals) {
          <p class="text-2xl font-semibold text-red-600 dark:text-red-500" data-testid="ledger-total">{{ totals.total }}</p>
        }
      </div>
      @if (summary(); as totals) {
        <ul class="mt-3 space-y-2">
          @for (finding of report()!.findings; track $index) {
            @let rule = ruleOf(finding);
            <li class="rounded-lg border border-zinc-100 p-3 dark:border-zinc-900" [style.opacity]="rowOpacity($index)" data-testid="ledger-row">
              <div class="flex items-start justify-between gap-3">
                <p class="font-medium">{{ finding.label }}</p>
                <p class="font-semibold text-red-600 dark:text-red-500" data-testid="ledger-cost">{{ dollars(finding.dollarCost) }}</p>
              </div>
              <p class="text-sm text-zinc-600 dark:text-zinc-300" data-testid="ledger-why">{{ why(finding) }}</p>
              <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ finding.occurrences }}× · {{ finding.confidence }} confidence</p>
              @if (rule) {
                <button type="button" class="mt-1 text-sm font-medium text-orange-700 dark:text-orange-500" data-testid="ledger-arm" [attr.data-rule]="rule"
                        (click)="arm.emit(rule)">{{ buttonText[rule] }} →</button>
              }
            </li>
          }
        </ul>
        <p class="mt-3 text-sm" data-testid="ledger-summary">Without these trades your 30 days read
          <b class="text-orange-700 dark:text-orange-500">{{ totals.without }}</b> instead of {{ totals.actual }} — discipline was worth
          <b class="text-orange-700 dark:text-orange-500">{{ totals.worth }}</b> this month.</p>
      } @else {
        <p class="mt-3 text-sm text-zinc-500 dark:text-zinc-400" data-testid="ledger-empty">{{ report()
          ? 'No costly patterns in your recent sessions — your process is holding. Keep it up.'
          : 'Waiting for your first synced fills — this fills in once the protection service on your computer reports trading activity.' }}</p>
      }
    </section>
  `,
})
export class CostLedgerComponent {
  readonly report = input<BehavioralCostReport | null>(null);
  readonly arm = output<string>();
  protected readonly buttonText = ARM_BUTTON;
  protected readonly summary = computed(() => {
    const report = this.report();
    return report && report.findings?.length > 0 ? ledgerSummary(report) : null;
  });
  protected rowOpacity(position: number): number {
    return ledgerRowOpacity(position);
  }
  protected ruleOf(finding: CostFinding): string | null {
    return findingRule(finding);
  }
  protected why(finding: CostFinding): string {
    return findingWhy(finding);
  }
  protected dollars(x: number): string {
    return formatDollars(x);
  }
}
