import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { accountChoices, brokerChoices, incompleteDataWarning } from './insights-derivations';
import { DataFreshness, InsightScope, InsightSource } from './insights-records';

/** Narrows the insights to one broker and, within it, one account; warns while the data is incomplete. */
@Component({
  selector: 'app-insight-scope',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  template: `
    <section class="space-y-2" data-testid="insight-scope">
      <div class="flex flex-wrap gap-2">
        <select class="rounded-lg border border-zinc-300 px-2 py-1 text-sm dark:border-zinc-700 dark:bg-zinc-900" aria-label="Broker"
                data-testid="scope-broker" (change)="chooseBroker($any($event.target).value)">
          <option value="" [selected]="!scope().broker">All brokers</option>
          @for (broker of brokers(); track broker) {
            <option [value]="broker" [selected]="broker === scope().broker">{{ broker }}</option>
          }
        </select>
        <select class="rounded-lg border border-zinc-300 px-2 py-1 text-sm disabled:opacity-50 dark:border-zinc-700 dark:bg-zinc-900" aria-label="Account"
                data-testid="scope-account" [disabled]="!scope().broker" (change)="chooseAccount($any($event.target).value)">
          <option value="" [selected]="!scope().account">All accounts</option>
          @for (source of accounts(); track source.account) {
            <option [value]="source.account" [selected]="source.account === scope().account">{{ source.label }}</option>
          }
        </select>
      </div>
      @if (!freshness().complete) {
        <p class="rounded-lg border border-amber-300 bg-amber-50 p-2 text-sm text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-100"
           role="status" data-testid="incomplete-data">{{ warning() }}</p>
      }
    </section>
  `,
})
export class InsightScopeComponent {
  readonly sources = input<InsightSource[]>([]);
  readonly scope = input<InsightScope>({});
  readonly freshness = input.required<DataFreshness>();
  readonly selection = output<InsightScope>();

  protected readonly brokers = computed(() => brokerChoices(this.sources()));
  protected readonly accounts = computed(() => accountChoices(this.sources(), this.scope().broker));
  protected readonly warning = computed(() => incompleteDataWarning(this.sources(), this.scope()));

  chooseBroker(broker: string): void {
    this.selection.emit(broker ? { broker } : {});
  }

  chooseAccount(account: string): void {
    const broker = this.scope().broker;
    if (!broker) return;
    this.selection.emit(account ? { broker, account } : { broker });
  }
}
