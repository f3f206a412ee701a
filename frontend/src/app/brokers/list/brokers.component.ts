import { ChangeDetectionStrategy, Component, OnInit, computed, inject, input, signal } from '@angular/core';
import { NgTemplateOutlet } from '@angular/common';
import { RouterLink } from '@angular/router';
import { BROKER_TABS, BrokerCatalogueEntry, BrokerTabId } from '../../shared/broker-catalogue';
import { BrokerLogoComponent } from '../broker-logo.component';
import { STATUS_CHIP_CLASS, demoChipClass } from '../chips';
import { pnlClass, usd } from '../money';
import { BrokerListState } from './broker-list.state';
import { actionLabel, capLabel, countForTab, filteredCatalogue } from './connection-rows';

const ASSET_COLUMNS = ['stocks', 'options', 'futures', 'forex', 'crypto'] as const;

const CAP_CLASS: Record<ReturnType<typeof capLabel>, string> = {
  'Blocks broker app': 'bg-blue-100 text-blue-800 dark:bg-blue-950 dark:text-blue-200',
  'Stops new trades': 'bg-green-100 text-green-800 dark:bg-green-950 dark:text-green-200',
  Soon: 'bg-zinc-100 text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300',
};

/**
 * Every broker of the catalogue with tabs and search, and above it the user's connected
 * accounts with their protection status and a Block action. The setup wizard embeds it with
 * `setupMode`, which hides the heading and the Connections section.
 */
@Component({
  selector: 'app-brokers',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [BrokerListState],
  imports: [NgTemplateOutlet, RouterLink, BrokerLogoComponent],
  template: `
    <div class="space-y-6">
      @if (!setupMode()) {
        <header>
          <h1 class="text-2xl font-semibold">Brokers</h1>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Pick a broker to connect, then sign in.</p>
        </header>
      }
      @if (state.error(); as error) {
        <p class="text-sm text-red-600 dark:text-red-500" data-testid="brokers-error">{{ error }}</p>
      }

      @if (!setupMode() && state.connected().length > 0) {
        <section class="rounded-xl border border-zinc-200 bg-white dark:border-zinc-800 dark:bg-zinc-900" data-testid="connections">
          <h2 class="flex items-center gap-2 border-b border-zinc-200 px-4 py-3 font-semibold dark:border-zinc-800">
            Connections
            <span class="rounded-full bg-zinc-100 px-2 py-0.5 text-xs font-medium text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300"
                  data-testid="connections-count">{{ state.connected().length }} connected</span>
          </h2>
          <!-- Narrower than its columns, the table scrolls inside its box rather than the page sideways. -->
          <div class="hidden overflow-x-auto md:block">
            <table class="w-full text-sm">
              <thead class="text-left text-xs uppercase text-zinc-500 dark:text-zinc-400">
                <tr>
                  @for (column of connectionColumns; track column) {
                    <th class="px-2 py-2 font-medium first:pl-4 last:pr-4">{{ column }}</th>
                  }
                </tr>
              </thead>
              <tbody>
                @for (broker of state.connected(); track broker.id) {
                  @let rows = state.accountsFor(broker.id);
                  @for (row of rows; track $index; let first = $first) {
                    <tr class="border-t border-zinc-100 dark:border-zinc-800" data-testid="connection-row">
                      <td class="px-2 py-3 first:pl-4 last:pr-4">
                        @if (first) {
                          <ng-container *ngTemplateOutlet="brokerCell; context: { $implicit: broker }" />
                        }
                      </td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4">
                        <div class="flex items-center gap-2">
                          <span class="font-medium" data-testid="row-name">{{ row.displayName || row.name }}</span>
                          <span [class]="chip(row.demo)">{{ row.demo ? 'Demo' : 'Live' }}</span>
                        </div>
                        <div class="text-xs text-zinc-500 dark:text-zinc-400" data-testid="row-sub">{{ row.subText || '#' + row.id }}</div>
                      </td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4" data-testid="row-balance">{{ usd(row.balance) }}</td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4" data-testid="row-pnl" [class]="pnlClass(row.pnl)">{{ usd(row.pnl) }}</td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4">
                        @let label = state.rowLabel(broker.id, row);
                        <span [class]="statusClass[label]" data-testid="row-status">{{ label }}</span>
                      </td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4">
                        @if (state.rowLocked(broker.id, row)) {
                          <span class="rounded-full bg-red-100 px-2 py-0.5 text-xs font-medium text-red-700" data-testid="row-blocked">Blocked</span>
                        } @else {
                          <button type="button" data-testid="row-block" [disabled]="state.rowBlockDisabled(broker.id, row)"
                                  class="rounded-lg border border-red-300 px-3 py-1 text-xs font-medium text-red-700 disabled:opacity-50 dark:border-red-800 dark:text-red-400"
                                  (click)="state.blockRow(broker.id, row)">Block</button>
                        }
                      </td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4">
                        @if (first) {
                          <a [routerLink]="['/app/brokers', broker.id]" [queryParams]="linkQuery()" class="whitespace-nowrap text-sm font-medium text-orange-700 dark:text-orange-500">Manage →</a>
                        }
                      </td>
                    </tr>
                  } @empty {
                    <tr class="border-t border-zinc-100 dark:border-zinc-800" data-testid="connection-row">
                      <td class="px-2 py-3 first:pl-4 last:pr-4"><ng-container *ngTemplateOutlet="brokerCell; context: { $implicit: broker }" /></td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4 text-zinc-500 dark:text-zinc-400" colspan="3">Loading accounts…</td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4">
                        @let label = state.brokerLabel(broker.id);
                        <span [class]="statusClass[label]" data-testid="row-status">{{ label }}</span>
                      </td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4"><ng-container *ngTemplateOutlet="brokerBlock; context: { $implicit: broker }" /></td>
                      <td class="px-2 py-3 first:pl-4 last:pr-4">
                        <a [routerLink]="['/app/brokers', broker.id]" [queryParams]="linkQuery()" class="whitespace-nowrap text-sm font-medium text-orange-700 dark:text-orange-500">Manage →</a>
                      </td>
                    </tr>
                  }
                }
              </tbody>
            </table>
          </div>

          <div class="space-y-3 p-3 md:hidden">
            @for (broker of state.connected(); track broker.id) {
              <div class="rounded-lg border border-zinc-200 p-3 dark:border-zinc-800" data-testid="connection-card">
                <div class="flex items-center justify-between gap-2">
                  <ng-container *ngTemplateOutlet="brokerCell; context: { $implicit: broker }" />
                  @let label = state.brokerLabel(broker.id);
                  <span [class]="statusClass[label]">{{ label }}</span>
                </div>
                @for (row of state.accountsFor(broker.id); track $index) {
                  <div class="mt-2 flex items-center justify-between gap-2 text-sm">
                    <span>{{ row.displayName || row.name }} <span [class]="chip(row.demo)">{{ row.demo ? 'Demo' : 'Live' }}</span></span>
                    <span>{{ usd(row.balance) }} · <span [class]="pnlClass(row.pnl)">{{ usd(row.pnl) }}</span></span>
                  </div>
                } @empty {
                  <p class="mt-2 text-sm text-zinc-500 dark:text-zinc-400">Loading accounts…</p>
                }
                <div class="mt-3 flex items-center justify-between">
                  <ng-container *ngTemplateOutlet="brokerBlock; context: { $implicit: broker }" />
                  <a [routerLink]="['/app/brokers', broker.id]" [queryParams]="linkQuery()" class="whitespace-nowrap text-sm font-medium text-orange-700 dark:text-orange-500">Manage →</a>
                </div>
              </div>
            }
          </div>
        </section>
      }

      <section class="space-y-4">
        <div class="flex flex-wrap items-center gap-3">
          <div class="flex flex-wrap gap-1" role="tablist">
            @for (tab of tabs; track tab.id) {
              <button type="button" role="tab" [attr.aria-selected]="activeTab() === tab.id" [attr.data-testid]="'tab-' + tab.id"
                      class="flex items-center gap-2 rounded-lg px-3 py-1.5 text-sm font-medium"
                      [class]="activeTab() === tab.id ? 'bg-orange-700 text-white' : 'text-zinc-600 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800'"
                      (click)="activeTab.set(tab.id)">
                {{ tab.label }}
                <span class="rounded-full px-1.5 text-xs" data-testid="tab-count"
                      [class]="activeTab() === tab.id ? 'bg-orange-800' : 'bg-zinc-200 dark:bg-zinc-700'">{{ count(tab.id) }}</span>
              </button>
            }
          </div>
          <input type="search" placeholder="Search" data-testid="broker-search" [value]="query()"
                 class="ml-auto w-full rounded-lg border border-zinc-300 px-3 py-1.5 text-sm sm:w-56 dark:border-zinc-700 dark:bg-zinc-900"
                 (input)="query.set($any($event.target).value)" />
        </div>

        @if (filtered().length === 0) {
          <p class="py-8 text-center text-sm text-zinc-500 dark:text-zinc-400" data-testid="no-brokers">No brokers match.</p>
        } @else {
          <div class="hidden overflow-x-auto rounded-xl border border-zinc-200 bg-white lg:block dark:border-zinc-800 dark:bg-zinc-900">
            <table class="w-full text-sm" data-testid="catalogue-table">
              <thead class="text-left text-xs uppercase text-zinc-500 dark:text-zinc-400">
                <tr>
                  <th class="px-3 py-2 font-medium">Integrations</th>
                  @for (column of assetColumns; track column) {
                    <th class="px-1 py-2 text-center font-medium">{{ column }}</th>
                  }
                  <th class="px-2 py-2 font-medium">How we protect you</th>
                  <th class="px-2 py-2"><span class="sr-only">Connect</span></th>
                </tr>
              </thead>
              <tbody>
                @for (entry of filtered(); track entry.id) {
                  <tr class="cursor-pointer border-t border-zinc-100 hover:bg-zinc-50 dark:border-zinc-800 dark:hover:bg-zinc-800/50"
                      data-testid="catalogue-row" [routerLink]="['/app/brokers', entry.id]" [queryParams]="linkQuery()">
                    <td class="px-3 py-2">
                      <div class="flex items-center gap-3">
                        <app-broker-logo [broker]="entry" [size]="28" />
                        <span class="font-medium" data-testid="catalogue-name">{{ entry.name }}</span>
                      </div>
                    </td>
                    @for (column of assetColumns; track column) {
                      <td class="px-1 py-2 text-center" [class]="entry.categories.includes(column) ? 'text-green-700 dark:text-green-500' : 'text-zinc-300'">
                        {{ entry.categories.includes(column) ? '✓' : '—' }}
                      </td>
                    }
                    <td class="px-2 py-2"><span [class]="capClass(entry)">{{ capLabel(entry) }}</span></td>
                    <td class="px-2 py-2 text-right">
                      <a [routerLink]="['/app/brokers', entry.id]" [queryParams]="linkQuery()" data-testid="catalogue-action"
                         class="whitespace-nowrap font-medium" [class]="actionClass(entry)">{{ action(entry) }}</a>
                    </td>
                  </tr>
                }
              </tbody>
            </table>
          </div>
          <div class="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:hidden">
            @for (entry of filtered(); track entry.id) {
              <a [routerLink]="['/app/brokers', entry.id]" [queryParams]="linkQuery()" data-testid="catalogue-card"
                 class="flex flex-col gap-2 rounded-xl border border-zinc-200 bg-white p-4 dark:border-zinc-800 dark:bg-zinc-900">
                <div class="flex items-center gap-3">
                  <app-broker-logo [broker]="entry" [size]="32" />
                  <span class="font-medium">{{ entry.name }}</span>
                  <span class="ml-auto" [class]="capClass(entry)">{{ capLabel(entry) }}</span>
                </div>
                <div class="flex flex-wrap gap-1">
                  @for (category of entry.categories; track category) {
                    <span class="rounded-full bg-zinc-100 px-2 py-0.5 text-xs capitalize text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300">{{ category }}</span>
                  }
                </div>
                <span class="text-sm font-medium" [class]="actionClass(entry)">{{ action(entry) }}</span>
              </a>
            }
          </div>
        }
      </section>
    </div>

    <ng-template #brokerCell let-broker>
      <a [routerLink]="['/app/brokers', broker.id]" [queryParams]="linkQuery()" class="flex items-center gap-2 font-medium">
        <app-broker-logo [broker]="broker" [size]="24" /><span data-testid="connection-broker">{{ broker.name }}</span>
      </a>
    </ng-template>
    <ng-template #brokerBlock let-broker>
      @if (state.isBlocked(broker.id)) {
        <span class="rounded-full bg-red-100 px-2 py-0.5 text-xs font-medium text-red-700" data-testid="broker-blocked">Blocked</span>
      } @else {
        <button type="button" data-testid="broker-block" [disabled]="state.blockDisabled(broker.id)"
                class="rounded-lg border border-red-300 px-3 py-1 text-xs font-medium text-red-700 disabled:opacity-50 dark:border-red-800 dark:text-red-400"
                (click)="state.blockBroker(broker.id)">Block</button>
      }
    </ng-template>
  `,
})
export class BrokersComponent implements OnInit {
  readonly setupMode = input(false);
  protected readonly state = inject(BrokerListState);

  protected readonly tabs = BROKER_TABS;
  protected readonly assetColumns = ASSET_COLUMNS;
  protected readonly connectionColumns = ['Broker', 'Account', 'Balance', 'P&L', 'Status', 'Enforce', 'Manage'];
  protected readonly statusClass = STATUS_CHIP_CLASS;
  protected readonly usd = usd;
  protected readonly pnlClass = pnlClass;
  protected readonly chip = demoChipClass;
  protected readonly capLabel = capLabel;
  protected readonly count = countForTab;

  protected readonly activeTab = signal<BrokerTabId>('all');
  protected readonly query = signal('');
  protected readonly filtered = computed(() => filteredCatalogue(this.activeTab(), this.query()));
  /** In setup mode the broker pages know they were opened from the wizard. */
  protected readonly linkQuery = computed(() => (this.setupMode() ? { returnTo: 'setup' } : {}));

  ngOnInit(): void {
    this.state.open();
  }

  protected action(entry: BrokerCatalogueEntry): string {
    return actionLabel(entry, this.state.isConnected(entry.id));
  }

  protected actionClass(entry: BrokerCatalogueEntry): string {
    if (!entry.supported) return 'text-zinc-500 dark:text-zinc-400';
    return this.state.isConnected(entry.id) ? 'text-green-700 dark:text-green-500' : 'text-orange-700 dark:text-orange-500';
  }

  protected capClass(entry: BrokerCatalogueEntry): string {
    return `whitespace-nowrap rounded-full px-2 py-0.5 text-xs font-medium ${CAP_CLASS[capLabel(entry)]}`;
  }
}
