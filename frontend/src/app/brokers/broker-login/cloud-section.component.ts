import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { BrokerAccountsFlow } from './broker-accounts.flow';
import { BrokerAccountsTableComponent } from './broker-accounts-table.component';
import { BrokerConnectInfoComponent } from './broker-connect-info.component';
import { BrokerConnectedCardComponent } from './broker-connected-card.component';
import { cloudKeyFor } from './broker-modes';
import { BrokerPageState } from './broker-page.state';
import { BrokerRemovalFlow } from './broker-removal.flow';
import { CloudConnectFlow, TokenEnvironment } from './cloud-connect.flow';
import { BrokerStatusLineComponent } from './status-line.component';

const TOKEN_SUBTITLE =
  'Managed in the cloud — daily loss, profit target and position caps are enforced server-side every minute. Pace rules (max trades, cooldown, loss streaks, trading hours) run on your desktop and phone.';

/** A broker the cloud follows: the API token form or the SnapTrade portal, then its accounts with scope and removal. */
@Component({
  selector: 'app-broker-cloud-section',
  host: { class: 'block space-y-4' },
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [BrokerAccountsTableComponent, BrokerConnectInfoComponent, BrokerConnectedCardComponent, BrokerStatusLineComponent],
  template: `
    @let name = page.broker()!.name;
    @if (showConnected()) {
      <app-broker-connected-card [title]="title()" [locked]="locked()" [subtitle]="subtitle()" [addLabel]="null">
        <app-broker-status-line />
      </app-broker-connected-card>
      <app-broker-accounts-table [rows]="rows()" [busy]="page.cloudRemoving() !== null"
                                 (block)="accounts.blockCloudRow($event)" (scopeToggle)="accounts.toggleScopeRow($event)"
                                 (remove)="removal.removeCloudRow(key(), $event)" />
      <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="scope-note">
        <strong>In lock group</strong> — a rule break locks this account together with your others (all-or-nothing).
        <strong>Independent</strong> — locks only on its own rules. Moving an account out of the group only works while you're not locked.
      </p>
    } @else if (page.mode() === 'snaptrade') {
      <section class="space-y-4 rounded-xl border border-zinc-200 bg-white p-5 dark:border-zinc-800 dark:bg-zinc-900" data-testid="snaptrade-connect">
        <h2 class="text-lg font-semibold">Connect {{ name }}</h2>
        <p class="text-sm text-zinc-600 dark:text-zinc-300">Sign in to {{ name }} securely through <strong>SnapTrade</strong> — your credentials never touch this app. Your connection and enforcement are managed in the cloud.</p>
        <app-broker-connect-info [broker]="page.broker()!" />
        <button type="button" data-testid="snaptrade-connect-button" [disabled]="page.oauthBusy()" (click)="connect.connectSnapTrade(page.id())"
                class="flex items-center gap-2 rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-60">
          @if (page.oauthBusy()) {
            <span class="h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent"></span>Connecting your broker…
          } @else {
            Connect {{ name }}
          }
        </button>
        @if (page.oauthBusy()) {
          <div class="flex flex-wrap items-center gap-3 text-sm text-zinc-600 dark:text-zinc-300" data-testid="snaptrade-waiting">
            <span>{{ waitingText() }}</span>
            <button type="button" data-testid="snaptrade-cancel" (click)="connect.cancelSnapTradeWait()"
                    class="rounded-lg border border-zinc-300 px-3 py-1 dark:border-zinc-700">{{ page.broker()!.connectNote ? 'Done' : 'Cancel' }}</button>
          </div>
        }
        <app-broker-status-line />
      </section>
    } @else {
      <section class="space-y-4 rounded-xl border border-zinc-200 bg-white p-5 dark:border-zinc-800 dark:bg-zinc-900" data-testid="token-connect">
        <h2 class="text-lg font-semibold">Connect {{ name }}</h2>
        <p class="text-sm text-zinc-600 dark:text-zinc-300">Paste your {{ name }} API token — generate one in your {{ name }} account under <strong>Manage API Access</strong>. It's encrypted and used only to monitor and protect your account.</p>
        <app-broker-connect-info [broker]="page.broker()!" />
        <label class="block text-sm font-medium">Environment
          <select data-testid="token-environment" class="mt-1 block w-full rounded-lg border border-zinc-300 px-3 py-2 dark:border-zinc-700 dark:bg-zinc-900"
                  [value]="environment()" (change)="environment.set($any($event.target).value)">
            <option value="practice">Practice (demo)</option>
            <option value="live">Live</option>
          </select>
        </label>
        <label class="block text-sm font-medium">API token
          <input #token type="password" autocomplete="off" data-testid="token-input" [placeholder]="'Paste your ' + name + ' API token'"
                 class="mt-1 block w-full rounded-lg border border-zinc-300 px-3 py-2 dark:border-zinc-700 dark:bg-zinc-900" />
        </label>
        <button type="button" data-testid="token-connect-button" [disabled]="page.tokenBusy()"
                (click)="connect.connectToken(page.id(), token.value, environment())"
                class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-60">
          {{ page.tokenBusy() ? 'Connecting…' : 'Connect ' + name }}
        </button>
        <app-broker-status-line />
      </section>
    }
  `,
})
export class BrokerCloudSectionComponent {
  protected readonly page = inject(BrokerPageState);
  protected readonly connect = inject(CloudConnectFlow);
  protected readonly accounts = inject(BrokerAccountsFlow);
  protected readonly removal = inject(BrokerRemovalFlow);
  protected readonly environment = signal<TokenEnvironment>('practice');

  protected readonly key = computed(() => cloudKeyFor(this.page.id()));
  /** SnapTrade rows keep only the page's broker; a token broker's rows are all its own. */
  private readonly brokerFilter = computed(() => (this.page.mode() === 'snaptrade' ? this.page.id() : undefined));
  protected readonly rows = computed(() => this.page.cloudRows(this.key(), this.brokerFilter()));
  protected readonly locked = computed(() => this.page.cloudAllLocked(this.key(), this.brokerFilter()));
  protected readonly showConnected = computed(() =>
    this.page.mode() === 'snaptrade' ? this.rows().length > 0 : this.page.cloudConnected(),
  );
  protected readonly title = computed(() => `${this.locked() ? 'Locked' : 'Connected'} to ${this.page.broker()?.name ?? ''}`);
  protected readonly subtitle = computed(() => {
    if (this.page.mode() === 'token') return TOKEN_SUBTITLE;
    return this.page.broker()?.readOnly
      ? "Read-only — we monitor this account and block new trades, but can't close open positions."
      : 'Managed in the cloud — your positions and rules are enforced server-side.';
  });
  protected readonly waitingText = computed(() => {
    const broker = this.page.broker();
    return broker?.connectNote
      ? `Complete the SnapTrade form in your browser. ${broker.name} activates in 1–2 business days — safe to leave this page.`
      : 'Complete the sign-in in your browser. We will verify the account and move on automatically. This can take a few minutes.';
  });
}
