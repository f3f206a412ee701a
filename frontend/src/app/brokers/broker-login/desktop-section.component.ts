import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { DaemonService } from '../../core/daemon/daemon.service';
import { DialogDirective } from '../../shared/dialog.directive';
import { LockActions } from '../../lock/lock-actions.service';
import { BrokerAccountsFlow } from './broker-accounts.flow';
import { BrokerAccountsTableComponent } from './broker-accounts-table.component';
import { BrokerConnectInfoComponent } from './broker-connect-info.component';
import { BrokerConnectedCardComponent } from './broker-connected-card.component';
import { BrokerPageState } from './broker-page.state';
import { BrokerRemovalFlow } from './broker-removal.flow';
import { DesktopSignInFlow } from './desktop-sign-in.flow';
import { BrokerStatusLineComponent } from './status-line.component';

/** A broker the service on this computer follows: the Tradovate sign-in, its accounts and their removal. */
@Component({
  selector: 'app-broker-desktop-section',
  host: { class: 'block space-y-4' },
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DialogDirective, BrokerAccountsTableComponent, BrokerConnectInfoComponent, BrokerConnectedCardComponent, BrokerStatusLineComponent],
  template: `
    @if (!page.connected()) {
      <section class="space-y-4 rounded-xl border border-zinc-200 bg-white p-5 dark:border-zinc-800 dark:bg-zinc-900" data-testid="desktop-connect">
        <h2 class="text-lg font-semibold">Connect with Tradovate</h2>
        <p class="text-sm text-zinc-600 dark:text-zinc-300">
          @if (page.id() === 'ninjatrader') {
            NinjaTrader connects through its parent, Tradovate.
          }
          Sign in through Tradovate in your browser — your credentials never touch this app.
        </p>
        <app-broker-connect-info [broker]="page.broker()!" />
        <button type="button" data-testid="desktop-sign-in" [disabled]="page.oauthBusy()" (click)="signIn.oauthLogin()"
                class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-60">
          {{ page.oauthBusy() ? 'Connecting your Tradovate account…' : 'Sign in with Tradovate' }}
        </button>
        <app-broker-status-line />
      </section>
    } @else {
      <app-broker-connected-card [title]="title()" [locked]="page.isBlocked()" [degraded]="page.daemonDegraded()"
                                 [subtitle]="subtitle()" [addLabel]="page.daemonDegraded() ? 'Reconnect' : '+ Add Account'"
                                 [addBusy]="page.oauthBusy()" (add)="signIn.oauthLogin()">
        <app-broker-status-line />
      </app-broker-connected-card>
      <app-broker-accounts-table [rows]="page.daemonRows()" [blockDisabled]="daemon.busy() || daemon.reachable() === false || lockActions.blocking()"
                                 [busy]="daemon.busy()" (block)="accounts.blockBroker()" (remove)="removal.askDisconnect($event)" />
      <p class="text-sm text-zinc-500 dark:text-zinc-400"><strong>In lock group</strong> — these accounts lock together with your other connected accounts (all-or-nothing). Desktop-enforced accounts always ride the group.</p>
    }

    @if (page.pendingDisconnect()) {
      <div class="fixed inset-0 z-[900] flex items-center justify-center bg-black/50 p-4" data-testid="removal-backdrop"
           (click)="removal.cancelDisconnect()">
        <div appDialog aria-labelledby="removal-title" class="w-full max-w-lg rounded-xl bg-white p-6 shadow-xl dark:bg-zinc-900"
             data-testid="removal-dialog" (dismissed)="daemon.busy() || removal.cancelDisconnect()" (click)="$event.stopPropagation()">
          <h2 id="removal-title" class="text-lg font-semibold">Delete this broker everywhere?</h2>
          <p class="mt-2 text-sm font-medium text-red-600 dark:text-red-500">This deletes the saved broker connection from this device, the cloud, and other connected devices.</p>
          <p class="mt-2 text-sm text-zinc-600 dark:text-zinc-300">This removes the saved connection for this login and every account under it. Velbrook does not close open positions during removal; check and manage any exposure at the broker first. You'll need to sign in again to reconnect — any active enforcement keeps running.</p>
          <div class="mt-6 flex justify-end gap-2">
            <button type="button" data-testid="removal-cancel" [disabled]="daemon.busy()" (click)="removal.cancelDisconnect()"
                    class="rounded-lg border border-zinc-300 px-4 py-2 text-sm disabled:opacity-60 dark:border-zinc-700">Cancel</button>
            <button type="button" data-testid="removal-confirm" [disabled]="daemon.busy()" (click)="removal.confirmDisconnect()"
                    class="rounded-lg bg-red-600 px-4 py-2 text-sm font-medium text-white disabled:opacity-60">
              {{ daemon.busy() ? 'Deleting…' : 'Delete everywhere' }}
            </button>
          </div>
        </div>
      </div>
    }
  `,
})
export class BrokerDesktopSectionComponent {
  protected readonly page = inject(BrokerPageState);
  protected readonly daemon = inject(DaemonService);
  protected readonly lockActions = inject(LockActions);
  protected readonly signIn = inject(DesktopSignInFlow);
  protected readonly accounts = inject(BrokerAccountsFlow);
  protected readonly removal = inject(BrokerRemovalFlow);

  protected readonly title = computed(() => {
    const state = this.page.isBlocked() ? 'Locked' : this.page.daemonDegraded() ? 'Reconnect' : 'Connected';
    return `${state} to ${this.page.broker()?.name ?? ''}`;
  });
  protected readonly subtitle = computed(() =>
    this.page.daemonDegraded()
      ? 'Broker authentication expired or failed. Reconnect to restore live monitoring and protection.'
      : 'Your session stays connected — even after restarts. The accounts below update automatically.',
  );
}
