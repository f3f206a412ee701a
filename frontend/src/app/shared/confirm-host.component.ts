import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { ConfirmDialogService } from './confirm-dialog.service';
import { DialogDirective } from './dialog.directive';
import { IconComponent } from './icon.component';

/** The one modal confirmation of the page, placed once in the shell. */
@Component({
  selector: 'app-confirm-host',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DialogDirective, IconComponent],
  template: `
    @if (dialog.current(); as request) {
      <div class="fixed inset-0 z-[1000] flex items-center justify-center bg-black/50 p-4"
           data-testid="confirm-backdrop" (click)="dialog.respond(false)">
        <div class="w-full max-w-md rounded-xl bg-white p-6 shadow-xl dark:bg-zinc-900" appDialog aria-labelledby="confirm-title"
             (dismissed)="dialog.respond(false)" (click)="$event.stopPropagation()">
          <div class="flex items-start gap-3">
            @if (request.danger) {
              <app-icon name="triangle-alert" class="mt-0.5 text-red-600 dark:text-red-500" />
            }
            <div>
              <h2 id="confirm-title" class="text-lg font-semibold text-zinc-900 dark:text-zinc-50">{{ request.title || 'Are you sure?' }}</h2>
              <p class="mt-2 text-sm text-zinc-600 dark:text-zinc-300">{{ request.message }}</p>
            </div>
          </div>
          <div class="mt-6 flex justify-end gap-2">
            <!-- A destructive choice opens with the focus on the safe one, so Enter alone destroys nothing. -->
            <button type="button" data-testid="confirm-cancel" [attr.data-autofocus]="request.danger ? '' : null"
                    class="rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700 dark:text-zinc-200"
                    (click)="dialog.respond(false)">{{ request.cancelText || 'Cancel' }}</button>
            <button type="button" data-testid="confirm-accept" [attr.data-autofocus]="request.danger ? null : ''"
                    class="rounded-lg px-4 py-2 text-sm font-medium text-white"
                    [class.bg-red-600]="request.danger" [class.bg-orange-700]="!request.danger"
                    (click)="dialog.respond(true)">{{ request.confirmText || 'Confirm' }}</button>
          </div>
        </div>
      </div>
    }
  `,
})
export class ConfirmHostComponent {
  protected readonly dialog = inject(ConfirmDialogService);
}
