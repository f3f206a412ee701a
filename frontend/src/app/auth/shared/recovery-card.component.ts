import { ChangeDetectionStrategy, Component } from '@angular/core';

/** The recovery pages' frame: the product's logo and name above a white card. */
@Component({
  selector: 'app-recovery-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <main class="flex min-h-screen flex-col items-center justify-center gap-6 bg-zinc-50 p-6 dark:bg-zinc-950">
      <div class="flex items-center gap-2">
        <img src="assets/icon.svg" alt="" class="h-10 w-10" /><span class="text-xl font-semibold">Velbrook</span>
      </div>
      <div class="w-full max-w-sm space-y-4 rounded-xl border border-zinc-200 bg-white p-6 shadow-sm dark:border-zinc-800 dark:bg-zinc-900">
        <ng-content />
      </div>
      <ng-content select="[below-card]" />
    </main>
  `,
})
export class RecoveryCardComponent {}
