import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { RouterLink } from '@angular/router';

/** Year, product name and the legal links under the guest pages. */
@Component({
  selector: 'app-auth-footer',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterLink],
  template: `
    <footer class="flex flex-wrap items-center justify-center gap-x-4 gap-y-1 text-xs text-zinc-500 dark:text-zinc-400">
      <span>© {{ year }} Velbrook</span>
      <a routerLink="/privacy" class="hover:underline">Privacy Policy</a>
      <a routerLink="/terms" class="hover:underline">Terms of Service</a>
      @if (disclaimer()) {
        <a routerLink="/disclaimer" class="hover:underline">Trading Disclaimer</a>
      }
    </footer>
  `,
})
export class AuthFooterComponent {
  readonly disclaimer = input(true);
  protected readonly year = new Date().getFullYear();
}
