import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { IconComponent } from './icon.component';

export type AlertVariant = 'success' | 'warning' | 'error';

const VARIANT_CLASSES: Record<AlertVariant, string> = {
  success: 'border-green-300 bg-green-50 text-green-900 dark:border-green-800 dark:bg-green-950 dark:text-green-100',
  warning: 'border-amber-300 bg-amber-50 text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-100',
  error: 'border-red-300 bg-red-50 text-red-900 dark:border-red-800 dark:bg-red-950 dark:text-red-100',
};

@Component({
  selector: 'app-alert',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent],
  template: `
    <div role="status" [attr.data-testid]="testId()" [class]="boxClass()">
      <app-icon [name]="variant() === 'success' ? 'circle-check' : 'circle-alert'" />
      <div class="min-w-0">
        <p class="font-semibold">{{ title() }}</p>
        @if (message()) {
          <p class="mt-1 text-sm" data-testid="app-alert-message">{{ message() }}</p>
        }
        <ng-content />
      </div>
    </div>
  `,
})
export class AlertComponent {
  readonly variant = input.required<AlertVariant>();
  readonly title = input.required<string>();
  readonly message = input<string>();
  readonly testId = input('app-alert');
  readonly containerClass = input('');

  protected readonly boxClass = computed(
    () => `flex gap-3 rounded-lg border p-3 ${VARIANT_CLASSES[this.variant()]} ${this.containerClass()}`,
  );
}
