import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { IconComponent } from '../../shared/icon.component';
import { AuthFooterComponent } from './auth-footer.component';

/** The guest pages' frame: a brand panel beside the form on large screens, the form alone on small ones. */
@Component({
  selector: 'app-auth-layout',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent, AuthFooterComponent],
  template: `
    <div class="flex min-h-screen bg-white dark:bg-zinc-950">
      <aside class="hidden w-1/2 flex-col justify-center gap-6 bg-gradient-to-br from-orange-500 to-orange-700 p-12 text-white lg:flex">
        <app-icon name="shield-check" [size]="96" class="opacity-90" />
        <h2 class="text-3xl font-semibold">{{ panelTitle() }}</h2>
        <p class="max-w-md text-lg text-orange-50">{{ panelText() }}</p>
      </aside>
      <main class="flex flex-1 flex-col items-center justify-center p-6">
        <div class="flex w-full max-w-sm flex-col gap-6">
          <div class="flex flex-col items-center gap-2 text-center">
            <div class="flex items-center gap-2">
              <img src="assets/icon.svg" alt="" class="h-10 w-10" />
              <span class="text-xl font-semibold">Velbrook</span>
            </div>
            <h1 class="text-2xl font-semibold" data-testid="auth-title">{{ title() }}</h1>
            <p class="text-sm text-zinc-500 dark:text-zinc-400">{{ subtitle() }}</p>
          </div>
          <ng-content />
        </div>
        <app-auth-footer class="mt-10" />
      </main>
    </div>
  `,
})
export class AuthLayoutComponent {
  readonly title = input.required<string>();
  readonly subtitle = input.required<string>();
  readonly panelTitle = input.required<string>();
  readonly panelText = input.required<string>();
}
