import { ChangeDetectionStrategy, Component, OnInit, inject } from '@angular/core';
import { RouterLink } from '@angular/router';
import { DaemonService } from '../../core/daemon/daemon.service';
import { BrokerLogoComponent } from '../broker-logo.component';
import { BrokerAccountsFlow } from './broker-accounts.flow';
import { cloudKeyFor, supportsAdditionalAccounts } from './broker-modes';
import { BrokerPageState } from './broker-page.state';
import { BrokerRemovalFlow } from './broker-removal.flow';
import { BrokerCloudSectionComponent } from './cloud-section.component';
import { CloudConnectFlow } from './cloud-connect.flow';
import { BrokerDesktopSectionComponent } from './desktop-section.component';
import { DesktopSignInFlow } from './desktop-sign-in.flow';

/**
 * One catalogue broker's page: it connects the broker the way the broker connects (the desktop
 * sign-in, an API token or the SnapTrade portal), lists its accounts and manages them.
 */
@Component({
  selector: 'app-broker-login',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [BrokerPageState, BrokerAccountsFlow, BrokerRemovalFlow, CloudConnectFlow, DesktopSignInFlow],
  imports: [RouterLink, BrokerLogoComponent, BrokerDesktopSectionComponent, BrokerCloudSectionComponent],
  template: `
    <div class="space-y-5">
      <a routerLink="/app/brokers" class="text-sm font-medium text-orange-700 dark:text-orange-500" data-testid="back-to-brokers">← All brokers</a>
      @if (page.broker(); as broker) {
        <header class="flex items-center gap-4">
          <app-broker-logo [broker]="broker" [size]="48" />
          <div>
            <h1 class="text-2xl font-semibold" data-testid="broker-title">{{ broker.name }}</h1>
            <div class="mt-1 flex flex-wrap gap-1">
              @for (category of broker.categories; track category) {
                <span class="rounded-full bg-zinc-100 px-2 py-0.5 text-xs capitalize text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300">{{ category }}</span>
              }
            </div>
          </div>
        </header>
        @if (singleAccount()) {
          <div class="rounded-lg border border-blue-200 bg-blue-50 p-3 text-sm dark:border-blue-900 dark:bg-blue-950" data-testid="single-account-notice">
            <p class="font-semibold">One {{ broker.name }} account supported</p>
            <p>Velbrook currently supports one connected {{ broker.name }} account. You won't be able to add another {{ broker.name }} account after connecting.</p>
          </div>
        }
        @switch (page.mode()) {
          @case ('desktop') {
            <app-broker-desktop-section />
          }
          @case ('coming-soon') {
            <section class="rounded-xl border border-zinc-200 bg-white p-6 dark:border-zinc-800 dark:bg-zinc-900" data-testid="coming-soon">
              <span class="rounded-full bg-zinc-100 px-2 py-0.5 text-xs font-medium text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300">Coming soon</span>
              <h2 class="mt-3 text-lg font-semibold">{{ broker.name }} integration is in the works</h2>
              <p class="mt-1 text-sm text-zinc-600 dark:text-zinc-300" data-testid="coming-soon-text">
                {{ broker.note || 'A direct ' + broker.name + ' connection is on the roadmap.' }} We'll let you know when {{ broker.name }} enforcement is available.
              </p>
            </section>
          }
          @default {
            <app-broker-cloud-section />
          }
        }
      } @else {
        <p class="text-zinc-600 dark:text-zinc-300" data-testid="unknown-broker">Unknown broker.</p>
      }
    </div>
  `,
})
export class BrokerLoginComponent implements OnInit {
  protected readonly page = inject(BrokerPageState);
  private readonly daemon = inject(DaemonService);

  protected singleAccount(): boolean {
    const mode = this.page.mode();
    return !supportsAdditionalAccounts(this.page.id()) && (mode === 'token' || mode === 'snaptrade');
  }

  ngOnInit(): void {
    this.daemon.startFeedPolling();
    const id = this.page.id();
    if (this.page.mode() === 'token') {
      void this.page.refreshCloudStatus(id);
      void this.page.refreshScope(id);
    } else if (this.page.mode() === 'snaptrade') {
      void this.page.refreshScope(cloudKeyFor(id));
    }
  }
}
