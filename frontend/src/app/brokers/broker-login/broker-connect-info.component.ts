import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { IconComponent } from '../../shared/icon.component';
import { BrokerCatalogueEntry } from '../../shared/broker-catalogue';
import { CAPABILITY_TEXTS } from '../../shared/broker-capability';

/** What connecting a broker sets up and what it means: steps inside the broker, the protection it gets, the lock group. */
@Component({
  selector: 'app-broker-connect-info',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent],
  template: `
    <div class="space-y-3 text-sm">
      @let entry = broker();
      @if (entry.connectSteps?.length) {
        <div class="rounded-lg border border-zinc-200 p-3 dark:border-zinc-800" data-testid="connect-steps">
          <h3 class="font-semibold">Set up access inside {{ entry.name }}</h3>
          <p class="text-zinc-500 dark:text-zinc-400">Do this once in your {{ entry.name }} account before hitting Connect.</p>
          <ol class="mt-2 list-decimal space-y-1 pl-5">
            @for (step of entry.connectSteps; track $index) {
              <li>{{ step }}</li>
            }
          </ol>
          @if (entry.connectNote) {
            <p class="mt-2 flex gap-2 text-zinc-600 dark:text-zinc-300" data-testid="connect-note">
              <app-icon name="clock" [size]="16" class="mt-0.5" />{{ entry.connectNote }}
            </p>
          }
        </div>
      }
      @if (entry.readOnly) {
        <div class="rounded-lg border border-blue-200 bg-blue-50 p-3 dark:border-blue-900 dark:bg-blue-950" data-testid="protection-panel">
          <h3 class="flex items-center gap-2 font-semibold" data-testid="protection-title"><app-icon name="lock" [size]="16" />{{ texts.watch_only.title }}</h3>
          <p class="mt-1">{{ entry.name }} doesn't let apps place or close trades. Velbrook watches the account and blocks new trading when you're locked — open positions are yours to <em>flatten yourself</em>; access stays blocked once you're flat.</p>
        </div>
      } @else {
        <div class="rounded-lg border border-green-200 bg-green-50 p-3 dark:border-green-900 dark:bg-green-950" data-testid="protection-panel">
          <h3 class="flex items-center gap-2 font-semibold" data-testid="protection-title"><app-icon name="shield" [size]="16" />{{ texts.full.title }}</h3>
          <p class="mt-1">Velbrook watches this account live, blocks trading the moment you're locked, and can <em>close open positions automatically</em> when a rule fires — the strongest protection a broker can give.</p>
        </div>
      }
      <div class="rounded-lg border border-amber-200 bg-amber-50 p-3 dark:border-amber-900 dark:bg-amber-950">
        <h3 class="flex items-center gap-2 font-semibold"><app-icon name="triangle-alert" [size]="16" />One lock covers everything</h3>
        <p class="mt-1">By default, when your rules are breached on <em>any</em> connected account, trading locks across <em>all</em> your connected accounts and brokers. By connecting, you agree to this all-or-nothing lockout.</p>
        <p class="mt-1">Prefer this account to stand alone? After connecting, open its manage page and switch it to <em>Independent</em> — it then locks only on its own rules. You can only loosen scope while you're <em>not</em> locked; during a lock, scope is frozen.</p>
      </div>
    </div>
  `,
})
export class BrokerConnectInfoComponent {
  readonly broker = input.required<BrokerCatalogueEntry>();
  protected readonly texts = CAPABILITY_TEXTS;
}
