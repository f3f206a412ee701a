import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** A form's failure in a red box above its button. */
@Component({
  selector: 'app-form-error',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <p class="rounded-lg border border-red-300 bg-red-50 p-3 text-sm text-red-800 dark:border-red-800 dark:bg-red-950 dark:text-red-100"
       role="alert" [attr.data-testid]="testId()">{{ message() }}</p>
  `,
})
export class FormErrorComponent {
  readonly message = input.required<string>();
  readonly testId = input.required<string>();
}
