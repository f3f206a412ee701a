import { ChangeDetectionStrategy, Component } from '@angular/core';
import { RouterLink } from '@angular/router';

@Component({
  selector: 'app-password-updated',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterLink],
  template: `
    <div class="space-y-3 text-center" data-testid="password-updated">
      <span class="text-4xl text-green-700 dark:text-green-500">✓</span>
      <h1 class="text-xl font-semibold">Password updated!</h1>
      <p class="text-sm text-zinc-600 dark:text-zinc-300">Your password has been successfully reset.</p>
      <a routerLink="/login" class="inline-block font-medium text-orange-700 dark:text-orange-500">Sign in</a>
    </div>
  `,
})
export class PasswordUpdatedComponent {}
