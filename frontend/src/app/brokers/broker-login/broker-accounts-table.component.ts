import { NgTemplateOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { IconComponent } from '../../shared/icon.component';
import { STATUS_CHIP_CLASS, demoChipClass } from '../chips';
import { pnlClass, usd } from '../money';
import { AccountTableRow, allLocked } from './broker-accounts';

/** The accounts of one connected broker with their state, Block, scope switch and remove button. */
@Component({
  selector: 'app-broker-accounts-table',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [NgTemplateOutlet, IconComponent],
  template: `
    <section class="rounded-xl border border-zinc-200 bg-white dark:border-zinc-800 dark:bg-zinc-900" data-testid="accounts-table">
      <h2 class="flex items-center gap-2 border-b border-zinc-200 px-4 py-3 font-semibold dark:border-zinc-800">
        <span class="h-2.5 w-2.5 rounded-full" [class]="dotClass()" data-testid="accounts-dot"></span>
        Accounts
        <span class="text-sm font-normal text-zinc-500 dark:text-zinc-400" data-testid="accounts-count">{{ rows().length }} {{ allDegraded() ? 'degraded' : 'connected' }}</span>
      </h2>
      @if (rows().length === 0) {
        <p class="px-4 py-3 text-sm text-zinc-500 dark:text-zinc-400" data-testid="accounts-loading">Loading accounts…</p>
      } @else {
        <table class="hidden w-full text-sm md:table">
          <thead class="text-left text-xs uppercase text-zinc-500 dark:text-zinc-400">
            <tr>
              @for (column of columns; track column) {
                <th class="px-4 py-2 font-medium">{{ column }}</th>
              }
            </tr>
          </thead>
          <tbody>
            @for (row of rows(); track row.key) {
              <tr class="border-t border-zinc-100 dark:border-zinc-800" [class.opacity-50]="row.removing" data-testid="account-row">
                <td class="px-4 py-3">
                  <ng-container *ngTemplateOutlet="nameCell; context: { $implicit: row }" />
                </td>
                <td class="px-4 py-3" data-testid="account-balance">{{ usd(row.balance) }}</td>
                <td class="px-4 py-3" [class]="pnlClass(row.pnl)" data-testid="account-pnl">{{ usd(row.pnl) }}</td>
                <td class="px-4 py-3"><span [class]="statusClass[label(row)]" data-testid="account-status">{{ label(row) }}</span></td>
                <td class="px-4 py-3"><ng-container *ngTemplateOutlet="enforceCell; context: { $implicit: row }" /></td>
                <td class="px-4 py-3"><ng-container *ngTemplateOutlet="manageCell; context: { $implicit: row }" /></td>
              </tr>
            }
          </tbody>
        </table>
        <div class="space-y-3 p-3 md:hidden">
          @for (row of rows(); track row.key) {
            <div class="rounded-lg border border-zinc-200 p-3 dark:border-zinc-800" [class.opacity-50]="row.removing">
              <div class="flex items-start justify-between gap-2">
                <ng-container *ngTemplateOutlet="nameCell; context: { $implicit: row }" />
                <span [class]="statusClass[label(row)]">{{ label(row) }}</span>
              </div>
              <div class="mt-2 flex gap-6 text-sm">
                <span>Balance {{ usd(row.balance) }}</span>
                <span>P&amp;L <span [class]="pnlClass(row.pnl)">{{ usd(row.pnl) }}</span></span>
              </div>
              <div class="mt-3 flex items-center justify-between gap-2">
                <ng-container *ngTemplateOutlet="enforceCell; context: { $implicit: row }" />
                <ng-container *ngTemplateOutlet="manageCell; context: { $implicit: row }" />
              </div>
            </div>
          }
        </div>
      }
    </section>

    <ng-template #nameCell let-row>
      <div>
        <div class="flex flex-wrap items-center gap-2">
          <span class="font-medium" data-testid="account-name">{{ row.name }}</span>
          <span [class]="chip(row.demo)">{{ row.demo ? 'Demo' : 'Live' }}</span>
          @if (row.removing) {
            <span class="animate-pulse rounded-full bg-zinc-200 px-2 py-0.5 text-xs dark:bg-zinc-700" data-testid="account-removing">Removing…</span>
          }
        </div>
        @if (row.subId) {
          <div class="text-xs text-zinc-500 dark:text-zinc-400" data-testid="account-sub">{{ row.subId }}</div>
        }
      </div>
    </ng-template>
    <ng-template #enforceCell let-row>
      @if (row.locked) {
        <span class="rounded-full bg-red-100 px-2 py-0.5 text-xs font-medium text-red-700" data-testid="account-blocked">Blocked</span>
      } @else {
        <button type="button" data-testid="account-block" [disabled]="blockDisabled()"
                class="rounded-lg border border-red-300 px-3 py-1 text-xs font-medium text-red-700 disabled:opacity-50 dark:border-red-800 dark:text-red-400"
                (click)="block.emit(row.key)">Block</button>
      }
    </ng-template>
    <ng-template #manageCell let-row>
      <div class="flex items-center gap-2">
        @if (row.scope; as scope) {
          <button type="button" data-testid="account-scope" (click)="scopeToggle.emit(row.key)"
                  class="whitespace-nowrap rounded-lg border px-2 py-1 text-xs font-medium"
                  [class]="scope.independent ? 'border-zinc-300 text-zinc-700 dark:border-zinc-700 dark:text-zinc-200' : 'border-orange-300 bg-orange-50 text-orange-700 dark:bg-orange-950 dark:text-orange-200'">
            {{ scope.independent ? 'Independent' : 'In lock group' }}
          </button>
        }
        <button type="button" title="Remove this connection" aria-label="Remove this connection" data-testid="account-remove"
                [disabled]="busy() || row.removing" (click)="remove.emit(row.key)"
                class="rounded-lg p-1 text-zinc-500 dark:text-zinc-400 hover:bg-red-50 hover:text-red-600 disabled:opacity-40">
          <app-icon name="trash-2" [size]="16" />
        </button>
      </div>
    </ng-template>
  `,
})
export class BrokerAccountsTableComponent {
  readonly rows = input.required<AccountTableRow[]>();
  readonly blockDisabled = input(false);
  readonly busy = input(false);
  readonly block = output<string>();
  readonly remove = output<string>();
  readonly scopeToggle = output<string>();

  protected readonly columns = ['Account', 'Balance', 'P&L', 'Status', 'Enforce', 'Manage'];
  protected readonly statusClass = STATUS_CHIP_CLASS;
  protected readonly usd = usd;
  protected readonly pnlClass = pnlClass;
  protected readonly chip = demoChipClass;

  protected readonly allLocked = computed(() => allLocked(this.rows()));
  protected readonly allDegraded = computed(
    () => !this.allLocked() && this.rows().length > 0 && this.rows().every((row) => row.degraded),
  );
  protected readonly dotClass = computed(() =>
    this.allLocked() ? 'bg-red-500' : this.allDegraded() ? 'bg-amber-500' : 'bg-green-500',
  );

  protected label(row: AccountTableRow): 'Locked' | 'Degraded' | 'Connected' {
    if (row.locked) return 'Locked';
    return row.degraded ? 'Degraded' : 'Connected';
  }
}
