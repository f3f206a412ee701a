import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { BrokerPageState } from './broker-page.state';

/** The broker page's one status line, and the desktop sign-in's confirmation. */
@Component({
  selector: 'app-broker-status-line',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @if (page.oauthError(); as error) {
      <p class="mt-3 text-sm text-red-600 dark:text-red-500" role="alert" data-testid="broker-error">{{ error }}</p>
    }
    @if (page.oauthDone()) {
      <p class="mt-3 text-sm text-green-700 dark:text-green-500" data-testid="broker-verified">Account verified.</p>
    }
  `,
})
export class BrokerStatusLineComponent {
  protected readonly page = inject(BrokerPageState);
}
