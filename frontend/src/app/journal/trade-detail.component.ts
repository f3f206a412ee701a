import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { DialogDirective } from '../shared/dialog.directive';
import { tradeResultLabel } from './data/money-format';
import { executionTimeLabel } from './data/time-format';
import { TradeRecord, tradeOutcome } from './data/trade-records';
import { TradeAnnotationComponent } from './trade-annotation.component';
import { OUTCOME_COLORS, OUTCOME_TEXT_CLASSES, areaPath, curveHeights, curvePath, detailFields, holdLabel, priceDelta } from './trade-detail-view';

/** A trade's broker-recorded facts, its entry-to-exit curve and the user's notes, in a side panel. */
@Component({
  selector: 'app-trade-detail',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DialogDirective, TradeAnnotationComponent],
  template: `
    <div class="fixed inset-0 z-40 bg-black/40" data-testid="trade-detail-backdrop" (click)="close.emit()">
    <aside class="fixed inset-y-0 right-0 z-50 w-full max-w-xl space-y-4 overflow-y-auto bg-white p-5 shadow-2xl dark:bg-zinc-950"
           appDialog="Trade details" (dismissed)="close.emit()" (click)="$event.stopPropagation()" data-testid="trade-detail">
      @let t = trade();
      <header class="flex items-start gap-3">
        <span class="flex h-11 w-11 shrink-0 items-center justify-center rounded-lg text-sm font-bold"
              [style.background]="color() + '1f'" [class]="textClass()" data-testid="detail-avatar">{{ t.symbol.slice(0, 2) }}</span>
        <div class="min-w-0 flex-1">
          <p class="flex flex-wrap items-center gap-2">
            <span class="text-lg font-semibold" data-testid="detail-symbol">{{ t.symbol }}</span>
            <span class="text-sm capitalize text-zinc-500 dark:text-zinc-400">{{ t.side }}</span>
            <span class="rounded px-1.5 py-0.5 text-xs font-medium capitalize" [style.background]="color() + '1f'" [class]="textClass()">{{ outcome() }}</span>
          </p>
          <p class="truncate text-sm text-zinc-500 dark:text-zinc-400">{{ t.contract }} · {{ t.instrument }} · {{ t.broker }}</p>
        </div>
        <button type="button" class="rounded-lg px-2 text-2xl leading-none text-zinc-500 dark:text-zinc-400" aria-label="Close trade details"
                data-testid="detail-close" (click)="close.emit()">×</button>
      </header>

      <div class="grid grid-cols-3 gap-3">
        <div class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Net P&amp;L</p>
          <p class="font-semibold" data-testid="detail-pnl" [class]="textClass()">{{ pnlLabel() }}</p>
          <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ t.pnlInDollars ? 'Realized dollars' : 'Contract points' }}</p>
        </div>
        <div class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Price move</p>
          <p class="font-semibold" data-testid="detail-delta">{{ delta() }}</p>
          <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ t.side }} position</p>
        </div>
        <div class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">
          <p class="text-xs text-zinc-500 dark:text-zinc-400">Time in trade</p>
          <p class="font-semibold" data-testid="detail-hold">{{ hold() }}</p>
          <p class="text-xs text-zinc-500 dark:text-zinc-400">{{ t.holdType }}</p>
        </div>
      </div>

      <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
        <header class="flex items-center justify-between">
          <div>
            <h3 class="font-semibold">Price movement</h3>
            <p class="text-xs text-zinc-500 dark:text-zinc-400">Recorded entry to recorded exit</p>
          </div>
          <span class="rounded px-1.5 py-0.5 text-xs font-medium capitalize" [style.background]="color() + '1f'" [class]="textClass()">{{ outcome() }}</span>
        </header>
        <svg viewBox="0 0 520 220" preserveAspectRatio="none" class="mt-2 block min-h-[220px] w-full" data-testid="detail-curve">
          <defs>
            <linearGradient [attr.id]="gradientId()" x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" [attr.stop-color]="color()" stop-opacity="0.25" />
              <stop offset="1" [attr.stop-color]="color()" stop-opacity="0.02" />
            </linearGradient>
          </defs>
          @for (y of [48, 108, 168]; track y) {
            <line x1="38" x2="482" [attr.y1]="y" [attr.y2]="y" stroke="#94a3b8" stroke-opacity="0.25" stroke-width="1" />
          }
          <path [attr.d]="area()" [attr.fill]="'url(#' + gradientId() + ')'" data-testid="detail-area" />
          <path [attr.d]="curve()" fill="none" [attr.stroke]="color()" stroke-width="5" stroke-linecap="round" data-testid="detail-curve-path" />
          <circle cx="48" [attr.cy]="heights().yEntry" r="7" fill="#fff" [attr.stroke]="color()" stroke-width="4" data-testid="detail-entry-marker" />
          <circle cx="472" [attr.cy]="heights().yExit" r="8" [attr.fill]="color()" stroke="#fff" stroke-width="3" data-testid="detail-exit-marker" />
          <text x="48" y="198" font-size="12" fill="#64748b">ENTRY · {{ t.entryPrice }}</text>
          <text x="472" y="198" font-size="12" fill="#64748b" text-anchor="end">EXIT · {{ t.exitPrice }}</text>
        </svg>
      </section>

      <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
        <h3 class="font-semibold">Execution</h3>
        <dl class="mt-2 grid grid-cols-2 gap-3 text-sm">
          <div><dt class="text-xs text-zinc-500 dark:text-zinc-400">Entry</dt><dd class="font-medium">{{ t.quantity }} &#64; {{ t.entryPrice }}</dd>
            <dd class="text-xs text-zinc-500 dark:text-zinc-400" data-testid="detail-entry-time">{{ entryTime() }}</dd></div>
          <div><dt class="text-xs text-zinc-500 dark:text-zinc-400">Exit</dt><dd class="font-medium">{{ t.quantity }} &#64; {{ t.exitPrice }}</dd>
            <dd class="text-xs text-zinc-500 dark:text-zinc-400" data-testid="detail-exit-time">{{ exitTime() }}</dd></div>
        </dl>
      </section>

      @for (annotated of [t]; track annotated.id) {
        <app-trade-annotation [trade]="annotated" />
      }

      <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
        <h3 class="font-semibold">Trade details</h3>
        <dl class="mt-2 grid grid-cols-2 gap-3 text-sm">
          @for (field of fields(); track field.label) {
            <div data-testid="detail-field"><dt class="text-xs text-zinc-500 dark:text-zinc-400">{{ field.label }}</dt><dd class="font-medium">{{ field.value }}</dd></div>
          }
        </dl>
      </section>
    </aside>
    </div>
  `,
})
export class TradeDetailComponent {
  readonly trade = input.required<TradeRecord>();
  readonly close = output<void>();

  protected readonly outcome = computed(() => tradeOutcome(this.trade()));
  protected readonly color = computed(() => OUTCOME_COLORS[this.outcome()]);
  protected readonly textClass = computed(() => OUTCOME_TEXT_CLASSES[this.outcome()]);
  protected readonly pnlLabel = computed(() => tradeResultLabel(this.trade()));
  protected readonly delta = computed(() => priceDelta(this.trade()));
  protected readonly hold = computed(() => holdLabel(this.trade().holdSeconds));
  protected readonly heights = computed(() => curveHeights(this.trade().entryPrice, this.trade().exitPrice));
  protected readonly curve = computed(() => curvePath(this.heights().yEntry, this.heights().yExit));
  protected readonly area = computed(() => areaPath(this.heights().yEntry, this.heights().yExit));
  protected readonly fields = computed(() => detailFields(this.trade()));
  protected readonly entryTime = computed(() => executionTimeLabel(this.trade().entryTime));
  protected readonly exitTime = computed(() => executionTimeLabel(this.trade().exitTime));
  /** One gradient per outcome colour. */
  protected readonly gradientId = computed(() => `trade-area-${this.outcome()}`);
}
