import { ChangeDetectionStrategy, Component, DestroyRef, ElementRef, inject, input, signal, viewChild } from '@angular/core';
import { RouterLink, RouterLinkActive } from '@angular/router';
import { environment } from '../core/environments/environment';
import { IconComponent } from '../shared/icon.component';
import { NAV_ITEMS } from './shell-layout';

export const HARDWARE_BACK_EVENT = 'vbk:hardware-back';

/** The header and navigation drawer of narrow windows and the mobile host. */
@Component({
  selector: 'app-mobile-nav-drawer',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent, RouterLink, RouterLinkActive],
  host: { '(document:keydown.escape)': 'onEscape($event)' },
  template: `
    <header class="flex h-14 items-center border-b border-zinc-200 px-3 dark:border-zinc-800" [class.lg:hidden]="!forceMobile()">
      <button #menuButton type="button" aria-label="Open menu" [attr.aria-expanded]="open()" data-testid="drawer-open"
              class="rounded-lg p-2" (click)="open.set(true)"><app-icon name="menu" /></button>
      <a routerLink="/app/home" class="mx-auto flex items-center gap-2 font-semibold">
        <img src="assets/icon.svg" alt="" class="h-6 w-6" />Velbrook</a>
      <span class="w-10"></span>
    </header>
    @if (open()) {
      <button type="button" aria-label="Close menu" class="fixed inset-0 z-[800] bg-black/50" data-testid="drawer-backdrop"
              (click)="closeDrawer()"></button>
      <nav aria-label="Main menu" data-testid="drawer"
           class="fixed inset-y-0 left-0 z-[801] flex w-[min(86vw,21rem)] flex-col bg-white p-4 dark:bg-zinc-900">
        <div class="mb-4 flex items-center">
          <a routerLink="/app/home" class="flex items-center gap-2 font-semibold" (click)="closeDrawer()">
            <img src="assets/icon.svg" alt="" class="h-6 w-6" />Velbrook</a>
          <button type="button" class="ml-auto rounded-lg p-2" data-testid="drawer-close" (click)="closeDrawer()">✕</button>
        </div>
        @for (item of navItems; track item.path) {
          <a [routerLink]="item.path" routerLinkActive="bg-orange-50 text-orange-700 dark:text-orange-500 dark:bg-orange-950"
             class="flex items-center gap-3 rounded-lg px-3 py-2" (click)="closeDrawer()">
            <app-icon [name]="item.icon" />{{ item.label }}</a>
        }
        <div class="mt-auto space-y-1 border-t border-zinc-200 pt-3 dark:border-zinc-800">
          <a routerLink="/app/settings" class="block rounded-lg px-3 py-2" (click)="closeDrawer()">Settings</a>
          <a [href]="'tel:' + supportPhone" class="block rounded-lg px-3 py-2">Help</a>
          <a routerLink="/app/settings" [queryParams]="{ section: 'account' }" class="block rounded-lg px-3 py-2"
             (click)="closeDrawer()">Account</a>
        </div>
      </nav>
    }
  `,
})
export class MobileNavDrawerComponent {
  readonly forceMobile = input(false);
  readonly open = signal(false);
  protected readonly navItems = NAV_ITEMS;
  protected readonly supportPhone = environment.supportPhone;
  private readonly menuButton = viewChild<ElementRef<HTMLButtonElement>>('menuButton');

  constructor() {
    // The mobile host's back signal; left alone while the drawer is closed so the host goes back.
    const onBack = (event: Event) => this.onHardwareBack(event);
    window.addEventListener(HARDWARE_BACK_EVENT, onBack);
    inject(DestroyRef).onDestroy(() => window.removeEventListener(HARDWARE_BACK_EVENT, onBack));
  }

  closeDrawer(): void {
    this.open.set(false);
    this.menuButton()?.nativeElement.focus();
  }

  protected onEscape(event: Event): void {
    if (!this.open()) return;
    event.preventDefault();
    this.closeDrawer();
  }

  private onHardwareBack(event: Event): void {
    if (!this.open()) return;
    event.preventDefault();
    this.closeDrawer();
  }
}
