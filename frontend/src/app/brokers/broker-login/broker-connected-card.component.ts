import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

/** Summary of a connected broker: state dot, title, optional add button, subtitle and the page's content. */
@Component({
  selector: 'app-broker-connected-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="rounded-xl border border-zinc-200 bg-white p-4 dark:border-zinc-800 dark:bg-zinc-900" data-testid="connected-card">
      <div class="flex flex-wrap items-center gap-3">
        <span class="h-3 w-3 rounded-full" [class]="locked() ? 'bg-red-500' : degraded() ? 'bg-amber-500' : 'bg-green-500'"></span>
        <h2 class="text-lg font-semibold" data-testid="connected-title"
            [class]="locked() ? 'text-red-600 dark:text-red-500' : degraded() ? 'text-amber-700 dark:text-amber-500' : ''">{{ title() }}</h2>
        @if (addLabel()) {
          <button type="button" data-testid="connected-add" [disabled]="addBusy()" (click)="add.emit()"
                  class="ml-auto rounded-lg border border-orange-300 px-3 py-1.5 text-sm font-medium text-orange-700 disabled:opacity-60 dark:text-orange-300">
            {{ addBusy() ? addBusyLabel() : addLabel() }}
          </button>
        }
      </div>
      <p class="mt-1 text-sm text-zinc-500 dark:text-zinc-400" data-testid="connected-subtitle">{{ subtitle() }}</p>
      <ng-content />
    </section>
  `,
})
export class BrokerConnectedCardComponent {
  readonly title = input.required<string>();
  readonly locked = input(false);
  readonly degraded = input(false);
  readonly subtitle = input('');
  readonly addLabel = input<string | null>('+ Add Account');
  readonly addBusy = input(false);
  readonly addBusyLabel = input('Waiting for browser sign-in…');
  readonly add = output<void>();
}
