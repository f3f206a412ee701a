import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { BreachAction } from '../../core/daemon/daemon-protocol';
import { BREACH_ACTION_TEXTS, CLOSE_PERMISSION_TEXT } from '../../shared/breach-action-texts';
import { capabilityText } from '../../shared/broker-capability';
import { numberIn } from './rules-editor';
import { PlanDraftRow } from './plan-review';

/** The last step of a protection plan: the user checks the numbers and turns the plan on. */
@Component({
  selector: 'app-plan-review-draft',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="rounded-xl border border-orange-300 bg-orange-50 p-4 dark:border-orange-800 dark:bg-orange-950" data-testid="plan-draft">
      <h2 class="text-lg font-semibold">Final step: turn on your protection plan</h2>
      <p class="text-sm">You are on Rules because this is where protection is approved. You can still change any number.</p>
      <ol class="mt-3 space-y-1 text-sm">
        <li><b>1.</b> Check the numbers below.</li>
        <li><b>2.</b> Click <b>Turn on my plan</b>.</li>
        <li><b>3.</b> {{ returnToSetup() ? 'We bring you back to Setup automatically.' : 'We show you when the plan is on.' }}</li>
      </ol>
      <p class="mt-3 text-sm">Based on {{ coverage() }}. When a rule is broken, it protects that broker group.</p>
      <div class="mt-3 space-y-3">
        @for (row of rules(); track row.id) {
          <div>
            <label class="block text-sm font-medium" [attr.for]="'plan-draft-' + row.id">{{ row.name }}</label>
            @if (row.reason) {
              <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ row.reason }}</p>
            }
            <div class="mt-1 flex items-center gap-2">
              @if (row.unit === '$') {
                <span>$</span>
              }
              <input type="number" class="w-32 rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900"
                     [id]="'plan-draft-' + row.id" [attr.min]="row.min" [attr.max]="row.max" [value]="row.value"
                     (change)="valueChange.emit({ id: row.id, value: number($any($event.target).value) })" />
              @if (row.unit && row.unit !== '$') {
                <span>{{ row.unit }}</span>
              }
            </div>
          </div>
        }
      </div>
      <fieldset class="mt-4 space-y-1 text-sm" disabled>
        <legend class="font-semibold">What happens to open trades</legend>
        <p class="text-zinc-500 dark:text-zinc-400">This is the choice saved with this plan. Change it in Setup, not here.</p>
        <label class="flex gap-2"><input type="radio" [checked]="!closes()" disabled />
          <span>{{ texts.wait_until_flat }}. <span class="text-zinc-500 dark:text-zinc-400">Velbrook waits for open trades to close.</span></span></label>
        <label class="flex gap-2"><input type="checkbox" [checked]="closes()" disabled />{{ closePermission }}</label>
        <label class="flex gap-2"><input type="radio" [checked]="closes()" disabled />{{ texts.close_then_block }}.</label>
        <p data-testid="plan-capability"><b>{{ capability().title }}.</b> {{ capability().openTrades }}</p>
        @if (closes()) {
          <p>You already gave permission to close open trades when you saved this plan.</p>
        }
      </fieldset>
      @if (unsupported().length > 0) {
        <div class="mt-4 text-sm" data-testid="plan-unsupported">
          <p class="font-semibold">Ideas we cannot turn on yet</p>
          @for (idea of unsupported(); track $index) {
            <p><b>{{ idea.name }}:</b> {{ idea.reason }}</p>
          }
        </div>
      }
      <div class="mt-4 flex justify-end gap-2">
        <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700" (click)="cancel.emit()">Cancel</button>
        <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
                data-testid="plan-turn-on" [disabled]="rules().length === 0" (click)="review.emit()">Turn on my plan</button>
      </div>
    </section>
  `,
})
export class PlanReviewDraftComponent {
  readonly coverage = input('your selected account');
  readonly rules = input<PlanDraftRow[]>([]);
  readonly unsupported = input<Array<{ name: string; reason: string }>>([]);
  readonly breachAction = input<BreachAction>('wait_until_flat');
  readonly canClose = input(false);
  readonly returnToSetup = input(false);
  readonly valueChange = output<{ id: string; value: number }>();
  readonly review = output<void>();
  readonly cancel = output<void>();

  protected readonly closes = computed(() => this.canClose() && this.breachAction() === 'close_then_block');
  protected readonly capability = computed(() => capabilityText(this.canClose()));
  protected readonly number = numberIn;
  protected readonly texts = BREACH_ACTION_TEXTS;
  protected readonly closePermission = CLOSE_PERMISSION_TEXT;
}
