import { ChangeDetectionStrategy, Component } from '@angular/core';

/** The "My month" tab of the insights page. */
@Component({
  selector: 'app-protection-report',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="protection-report">
      <h3 class="font-semibold">My month</h3>
      <p class="text-sm text-zinc-500">Your monthly protection report is not available yet.</p>
    </section>
  `,
})
export class ProtectionReportComponent {}
