import { ChangeDetectionStrategy, Component, effect, input, output, signal } from '@angular/core';
import { BreachAction } from '../../core/daemon/daemon-protocol';
import { BREACH_ACTION_TEXTS, CLOSE_PERMISSION_TEXT } from '../../shared/breach-action-texts';

/** What Velbrook may do with positions after a breach; closing them needs an explicit consent first. */
@Component({
  selector: 'app-breach-action-setting',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div role="radiogroup" aria-label="Action after a rule breach" data-testid="breach-action"
             class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
      <h3 class="font-semibold">When a rule is broken</h3>
      <p class="text-sm text-zinc-500 dark:text-zinc-400">Choose what Velbrook may do with positions and working orders.</p>
      <label class="mt-3 flex gap-3 rounded-lg border p-3"
             [class]="value() === 'wait_until_flat' ? 'border-orange-400 bg-orange-50 dark:bg-orange-950' : 'border-zinc-200 dark:border-zinc-800'">
        <input type="radio" name="breach-action" data-testid="breach-wait" [checked]="value() === 'wait_until_flat'"
               [disabled]="disabled()" (change)="chooseWait()" />
        <span>
          <span class="block font-medium">{{ texts.wait_until_flat }}</span>
          <span class="block text-sm text-zinc-500 dark:text-zinc-400">Recommended. Velbrook only observes. It never closes a position or cancels an order. Blocking begins after all positions and working orders are cleared at the broker.</span>
        </span>
      </label>
      <div class="mt-2 rounded-lg border p-3"
           [class]="value() === 'close_then_block' ? 'border-orange-400 bg-orange-50 dark:bg-orange-950' : 'border-zinc-200 dark:border-zinc-800'">
        <p class="font-medium">{{ texts.close_then_block }}</p>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Velbrook may cancel working orders and submit market orders to close open positions when a rule is broken. Broker execution and slippage apply.</p>
        <label class="mt-2 flex gap-2 text-sm">
          <input type="checkbox" data-testid="breach-consent" [checked]="consent()" [disabled]="disabled()"
                 (change)="consent.set($any($event.target).checked)" />
          {{ closePermission }}
        </label>
        <button type="button" role="radio" data-testid="breach-close" [attr.aria-checked]="value() === 'close_then_block'"
                class="mt-2 rounded-lg border border-zinc-300 px-3 py-1.5 text-sm disabled:opacity-50 dark:border-zinc-700"
                [disabled]="disabled() || !consent()" (click)="chooseClose()">Authorize close-on-breach</button>
        @if (value() === 'close_then_block') {
          <p class="mt-2 text-sm text-green-700 dark:text-green-400">Close-on-breach is authorized.</p>
        }
      </div>
    </div>
  `,
})
export class BreachActionSettingComponent {
  readonly value = input<BreachAction>('wait_until_flat');
  readonly disabled = input(false);
  readonly valueChange = output<BreachAction>();
  readonly consent = signal(false);
  protected readonly texts = BREACH_ACTION_TEXTS;
  protected readonly closePermission = CLOSE_PERMISSION_TEXT;

  constructor() {
    effect(() => {
      this.disabled();
      this.consent.set(this.value() === 'close_then_block');
    });
  }

  chooseWait(): void {
    if (this.disabled()) return;
    this.consent.set(false);
    this.valueChange.emit('wait_until_flat');
  }

  chooseClose(): void {
    if (!this.disabled() && this.consent()) this.valueChange.emit('close_then_block');
  }
}
