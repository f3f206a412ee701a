import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { mediumDateTime } from '../insights-derivations';
import { BehaviorPattern } from '../insights-records';
import { patternTitle } from './evidence';

/** Detected behaviour patterns the trader can acknowledge. */
@Component({
  selector: 'app-behavior-patterns',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  template: `
    @if (patterns().length > 0) {
      <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="behavior-patterns">
        <h3 class="font-semibold">Patterns to review</h3>
        <ul class="mt-2 divide-y divide-zinc-100 dark:divide-zinc-900">
          @for (pattern of patterns(); track pattern.id) {
            <li class="flex items-center justify-between gap-3 py-2" data-testid="pattern-row">
              <div>
                <p class="font-medium">{{ title(pattern) }}</p>
                <p class="text-xs text-zinc-500 dark:text-zinc-400">Detected {{ detected(pattern) }}</p>
              </div>
              @if (pattern.acknowledged) {
                <span class="text-xs text-zinc-500 dark:text-zinc-400" data-testid="pattern-acknowledged">Acknowledged</span>
              } @else {
                <button type="button" class="rounded-lg border border-zinc-300 px-3 py-1 text-sm dark:border-zinc-700"
                        data-testid="pattern-acknowledge" (click)="acknowledge.emit(pattern.id)">Acknowledge</button>
              }
            </li>
          }
        </ul>
      </section>
    }
  `,
})
export class BehaviorPatternsComponent {
  readonly patterns = input<BehaviorPattern[]>([]);
  readonly acknowledge = output<string>();
  protected title(pattern: BehaviorPattern): string {
    return patternTitle(pattern.pattern_type);
  }
  protected detected(pattern: BehaviorPattern): string {
    return mediumDateTime(pattern.detected_at);
  }
}
