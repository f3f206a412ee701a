import { ChangeDetectionStrategy, Component, inject, signal } from '@angular/core';
import { NgTemplateOutlet } from '@angular/common';
import { RouterLink } from '@angular/router';
import { brokerColor, brokerInitials, findBroker } from '../shared/broker-catalogue';
import { HomeAccountRow, HomeConnectionStatus, homeConnectionStatus } from './home-status';
import { HomePageState } from './home-page.state';
import { brokerLabel, fmtBalance, fmtPnl } from './home-view';

const STATUS_CLASSES: Record<HomeConnectionStatus, string> = {
  Locked: 'text-red-600 dark:text-red-400',
  Degraded: 'text-amber-700 dark:text-amber-400',
  Connected: 'text-green-700 dark:text-green-400',
};

/** The dashboard's broker accounts, each with its status and a one-click block. */
@Component({
  selector: 'app-home-connections',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [NgTemplateOutlet, RouterLink],
  template: `
    <ng-template #avatar let-row>
      @let key = logoKey(row);
      @let entry = catalogueEntry(key);
      @if (entry && !failed().has(key)) {
        <img class="h-8 w-8 rounded-lg object-contain" [src]="'assets/brokers/' + entry.logo" [alt]="label(row)"
             (error)="logoFailed(key)" />
      } @else {
        <span class="flex h-8 w-8 items-center justify-center rounded-lg text-xs font-semibold text-white"
              data-testid="broker-avatar" [style.background]="color(key)">{{ initials(row) }}</span>
      }
    </ng-template>
    <ng-template #badge let-row>
      <span class="ml-2 rounded px-1.5 py-0.5 text-xs font-medium"
            [class]="row.demo ? 'bg-amber-100 text-amber-800 dark:bg-amber-950 dark:text-amber-200' : 'bg-green-100 text-green-800 dark:bg-green-950 dark:text-green-200'">
        {{ row.demo ? 'Demo' : 'Live' }}</span>
    </ng-template>
    <ng-template #enforce let-row>
      @if (state.accountBlocked(row)) {
        <span class="rounded bg-red-100 px-2 py-1 text-xs font-semibold text-red-700 dark:bg-red-950 dark:text-red-300" data-testid="row-blocked">Blocked</span>
      } @else {
        <button type="button" data-testid="row-block" [disabled]="state.blockDisabled(row.broker)" (click)="state.blockAccount(row)"
                class="rounded-lg bg-red-600 px-3 py-1 text-xs font-semibold text-white disabled:opacity-50">Block</button>
      }
    </ng-template>

    <section class="@container rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="home-connections">
      <header class="flex items-center justify-between">
        <h2 class="font-semibold">Connections</h2>
        <a routerLink="/app/brokers" class="rounded-lg border border-zinc-300 px-3 py-1 text-sm dark:border-zinc-700">Add Broker</a>
      </header>
      @if (state.accounts().length === 0) {
        <p class="mt-3 text-sm text-zinc-500 dark:text-zinc-400" data-testid="connections-empty">
          @if (state.cloudAccountsUnavailable()) {
            Connections are temporarily unavailable.
          } @else {
            No broker connected. <a routerLink="/app/brokers" class="font-medium text-orange-700 dark:text-orange-500">Connect Tradovate</a> to start live enforcement.
          }
        </p>
      } @else {
        <table class="mt-3 hidden w-full text-left text-sm @2xl:table">
          <thead class="text-xs text-zinc-500 dark:text-zinc-400">
            <tr><th class="py-1">Broker</th><th>Account</th><th>Balance</th><th>P&amp;L</th><th>Status</th><th>Enforce</th><th></th></tr>
          </thead>
          <tbody>
            @for (row of state.accounts(); track $index) {
              @let status = statusOf(row);
              <tr class="border-t border-zinc-100 dark:border-zinc-800" data-testid="connection-row">
                <td class="py-2"><span class="flex items-center gap-2"><ng-container *ngTemplateOutlet="avatar; context: { $implicit: row }" />
                  <span data-testid="row-broker">{{ label(row) }}</span></span></td>
                <td><span data-testid="row-account">{{ row.displayName || row.name }}</span><ng-container *ngTemplateOutlet="badge; context: { $implicit: row }" /></td>
                <td data-testid="row-balance">{{ balance(row) }}</td>
                <td data-testid="row-pnl" [class]="(row.pnl ?? 0) < 0 ? 'text-red-600 dark:text-red-500' : 'text-green-700 dark:text-green-500'">{{ pnl(row) }}</td>
                <td data-testid="row-status" class="font-medium" [class]="statusClass[status]">{{ status }}</td>
                <td><ng-container *ngTemplateOutlet="enforce; context: { $implicit: row }" /></td>
                <td><a routerLink="/app/brokers" class="text-sm text-orange-700 dark:text-orange-500">Manage</a></td>
              </tr>
            }
          </tbody>
        </table>
        <ul class="mt-3 space-y-2 @2xl:hidden">
          @for (row of state.accounts(); track $index) {
            @let status = statusOf(row);
            <li class="rounded-lg border border-zinc-200 p-3 dark:border-zinc-800" data-testid="connection-card">
              <div class="flex items-center gap-2">
                <ng-container *ngTemplateOutlet="avatar; context: { $implicit: row }" />
                <span class="font-medium">{{ row.displayName || row.name }}</span>
                <ng-container *ngTemplateOutlet="badge; context: { $implicit: row }" />
                <span class="ml-auto text-sm font-medium" [class]="statusClass[status]">{{ status }}</span>
              </div>
              <div class="mt-2 flex gap-4 text-sm">
                <span>Balance <strong>{{ balance(row) }}</strong></span>
                <span>P&amp;L <strong [class]="(row.pnl ?? 0) < 0 ? 'text-red-600 dark:text-red-500' : 'text-green-700 dark:text-green-500'">{{ pnl(row) }}</strong></span>
              </div>
              <div class="mt-2 flex items-center justify-between">
                <ng-container *ngTemplateOutlet="enforce; context: { $implicit: row }" />
                <a routerLink="/app/brokers" class="text-sm text-orange-700 dark:text-orange-500">Manage</a>
              </div>
            </li>
          }
        </ul>
      }
      @if (state.blockError(); as error) {
        <p class="mt-3 text-sm text-red-600 dark:text-red-500" data-testid="block-error">{{ error }}</p>
      }
    </section>
  `,
})
export class HomeConnectionsComponent {
  protected readonly state = inject(HomePageState);
  protected readonly statusClass = STATUS_CLASSES;
  /** Logo keys whose image failed to load; their rows show the initials instead. */
  protected readonly failed = signal<ReadonlySet<string>>(new Set());

  protected logoKey(row: HomeAccountRow): string {
    return row.logoId || row.broker || 'tradovate';
  }

  protected catalogueEntry(key: string) {
    return findBroker(key);
  }

  protected label(row: HomeAccountRow): string {
    return row.label || brokerLabel(row.broker);
  }

  protected initials(row: HomeAccountRow): string {
    return brokerInitials(this.label(row));
  }

  protected color(key: string): string {
    return brokerColor(key);
  }

  protected logoFailed(key: string): void {
    this.failed.update((keys) => new Set([...keys, key]));
  }

  protected statusOf(row: HomeAccountRow): HomeConnectionStatus {
    return homeConnectionStatus(row, this.state.accountBlocked(row));
  }

  // An account whose currency the cloud leaves open is shown in dollars, as on the Brokers page.
  protected balance(row: HomeAccountRow): string {
    return fmtBalance(row.balance, row.currency ?? 'USD');
  }

  protected pnl(row: HomeAccountRow): string {
    return fmtPnl(row.pnl, row.currency ?? 'USD');
  }
}
