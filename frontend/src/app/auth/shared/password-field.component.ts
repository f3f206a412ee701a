import { ChangeDetectionStrategy, Component, input, model, output, signal } from '@angular/core';

/**
 * A password input with its own show or hide button. The field holds what the user typed and the
 * value follows it; nothing writes the field, so a value typed into the sign-in screen drawn at
 * build time stays when the app takes that screen over.
 */
@Component({
  selector: 'app-password-field',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="relative">
      <input [type]="shown() ? 'text' : 'password'" [placeholder]="placeholder()" [attr.autocomplete]="autocomplete()"
             [attr.data-testid]="testId()" [attr.aria-invalid]="invalid()" [attr.aria-labelledby]="labelledBy()"
             class="w-full rounded-lg border px-3 py-2 pr-16 dark:bg-zinc-900"
             [class]="invalid() ? 'border-red-500' : 'border-zinc-300 dark:border-zinc-700'"
             (input)="value.set($any($event.target).value)" (blur)="blurred.emit()" />
      <button type="button" aria-label="Show or hide password" title="Show or hide password"
              [attr.data-testid]="testId() + '-toggle'" (click)="shown.set(!shown())"
              class="absolute inset-y-0 right-2 my-auto h-7 rounded px-2 text-xs text-zinc-500 dark:text-zinc-400 hover:bg-zinc-100 dark:hover:bg-zinc-800">
        {{ shown() ? 'Hide' : 'Show' }}
      </button>
    </div>
  `,
})
export class PasswordFieldComponent {
  readonly value = model('');
  readonly placeholder = input('');
  readonly autocomplete = input('current-password');
  readonly testId = input('password');
  readonly invalid = input(false);
  /** The id of the visible label, where the field does not sit inside its label element. */
  readonly labelledBy = input<string | null>(null);
  readonly blurred = output<void>();
  protected readonly shown = signal(false);
}
