import { ChangeDetectionStrategy, Component, ElementRef, computed, effect, inject, signal, untracked, viewChild } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router, RouterLink, RouterLinkActive, RouterOutlet } from '@angular/router';
import { LockStateService } from '../lock/lock-state.service';
import { BlockedAttemptReporter } from './blocked-attempts/blocked-attempt-reporter';
import { CoachSidebarComponent } from '../lock/coach/coach-sidebar.component';
import { invokeHost, isDesktopOnlyFeatureAllowed, isNativeMobileHost } from '../core/host/host-bridge';
import { LockBannerComponent } from '../lock/lock-banner.component';
import { LockViewComponent } from '../lock/lock-view.component';
import { Logger } from '../core/logging/logger';
import { CoachPanelService } from '../lock/coach/coach-panel.service';
import { ConfirmHostComponent } from '../shared/confirm-host.component';
import { IconComponent } from '../shared/icon.component';
import { CloudAuthRelay } from '../auth/cloud-auth-relay';
import { MobileNavDrawerComponent } from './mobile-nav-drawer.component';
import {
  NAV_ITEMS,
  StartupUpdateStatus,
  coachLayoutClass,
  customerStartupUpdateMessage,
  desktopSidebarVisibilityClass,
  mainSidebarInsetClass,
} from './shell-layout';
import { SidebarUserMenuComponent } from './sidebar-user-menu.component';
import { tellRefusalOnce } from './update-refusal';

export const SIDEBAR_COLLAPSED_KEY = 'sidebar-collapsed';
/** The host's window operations that bring the main window to the front, in this order. */
const RAISE_WINDOW_COMMANDS = ['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus'];

async function raiseWindow(): Promise<void> {
  for (const command of RAISE_WINDOW_COMMANDS) await invokeHost(command, { label: 'main' });
}

/**
 * Frame of every signed-in screen. Besides the layout it keeps the service told of the
 * cloud session, raises the desktop window when a lock begins and shows a failed update, or
 * once what to do about an update the installation's folder refuses.
 */
@Component({
  selector: 'app-shell',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [CloudAuthRelay],
  imports: [
    RouterOutlet,
    RouterLink,
    RouterLinkActive,
    ConfirmHostComponent,
    IconComponent,
    LockBannerComponent,
    LockViewComponent,
    CoachSidebarComponent,
    MobileNavDrawerComponent,
    SidebarUserMenuComponent,
  ],
  template: `
    <aside data-testid="desktop-sidebar"
           class="fixed inset-y-0 left-0 z-30 flex-col border-r border-zinc-200 bg-white dark:border-zinc-800 dark:bg-zinc-950"
           [class]="sidebarClass()" [class.w-20]="collapsed()" [class.w-64]="!collapsed()">
      <div class="flex items-center gap-3 p-4">
        <a routerLink="/app/home" class="shrink-0"><img src="assets/icon.svg" alt="Velbrook" class="h-9 w-9" /></a>
        @if (!collapsed()) {
          <div class="min-w-0 flex-1">
            <p class="font-semibold">Velbrook</p>
            <p class="text-xs text-zinc-500 dark:text-zinc-400">By traders, for traders</p>
          </div>
          <button type="button" title="Collapse sidebar" data-testid="sidebar-collapse" (click)="toggleSidebar()">
            <app-icon name="chevrons-left" />
          </button>
        }
      </div>
      @if (collapsed()) {
        <button type="button" class="mx-auto mb-2 rounded-lg p-2" title="Expand sidebar" aria-label="Expand sidebar"
                data-testid="sidebar-expand" (click)="toggleSidebar()"><app-icon name="chevrons-right" /></button>
      } @else {
        <p class="px-4 pb-2 text-xs font-semibold uppercase tracking-wide text-zinc-500 dark:text-zinc-400">Main</p>
      }
      <nav class="flex-1 space-y-1 px-3">
        @for (item of navItems; track item.path) {
          <a [routerLink]="item.path" routerLinkActive="bg-orange-50 text-orange-700 dark:text-orange-500 dark:bg-orange-950"
             [title]="collapsed() ? item.label : ''" class="flex items-center gap-3 rounded-lg px-3 py-2 text-sm font-medium">
            <app-icon [name]="item.icon" />
            @if (!collapsed()) {
              <span>{{ item.label }}</span>
            }
          </a>
        }
      </nav>
      <div class="border-t border-zinc-200 p-3 dark:border-zinc-800">
        <app-sidebar-user-menu [collapsed]="collapsed()" />
      </div>
    </aside>
    <div class="flex h-dvh flex-col" [class]="mainClass()">
      <app-mobile-nav-drawer [forceMobile]="nativeMobile" />
      @if (updateFailureMessage(); as message) {
        <div role="alert" data-testid="update-banner"
             class="m-4 rounded-lg border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-100">
          {{ message }}
        </div>
      }
      <!-- One frame for every page: the same width and the same left edge, whichever page is open. -->
      <main #content tabindex="0" aria-label="Page content" class="min-h-0 flex-1 overflow-y-auto p-4 lg:p-6">
        <div class="mx-auto max-w-6xl">
          <app-lock-banner />
          <router-outlet />
        </div>
      </main>
    </div>
    <app-lock-view />
    <app-coach-sidebar />
    <app-confirm-host />
  `,
})
export class ShellComponent {
  private readonly lockState = inject(LockStateService);
  private readonly coachPanel = inject(CoachPanelService);

  readonly collapsed = signal(false);
  readonly nativeMobile = isNativeMobileHost();
  readonly updateFailureMessage = signal<string | null>(null);
  protected readonly navItems = NAV_ITEMS;
  protected readonly sidebarClass = computed(() => desktopSidebarVisibilityClass(this.nativeMobile));
  protected readonly mainClass = computed(
    () =>
      `${mainSidebarInsetClass(this.collapsed(), this.nativeMobile)} ` +
      coachLayoutClass(this.lockState.anyLocked(), this.coachPanel.open()),
  );

  /** The scrolling page area: another page opens at its top, not where the last one was left. */
  private readonly content = viewChild.required<ElementRef<HTMLElement>>('content');

  constructor() {
    let shownPath = '';
    inject(Router)
      .events.pipe(takeUntilDestroyed())
      .subscribe((event) => {
        if (!(event instanceof NavigationEnd)) return;
        // A change of query alone (a tab of the same page) keeps the place.
        const path = event.urlAfterRedirects.split(/[?#]/)[0];
        if (shownPath !== '' && path !== shownPath) this.content().nativeElement.scrollTo(0, 0);
        shownPath = path;
      });
    inject(BlockedAttemptReporter);
    inject(CloudAuthRelay);
    this.readPreferences();
    void this.readUpdateStatus();
    let wasLocked = false;
    effect(() => {
      const locked = this.lockState.anyLocked();
      if (locked && !wasLocked && isDesktopOnlyFeatureAllowed()) {
        untracked(() => raiseWindow().catch((failure) => Logger.warn('Could not raise window on lock:', failure)));
      }
      wasLocked = locked;
    });
  }

  toggleSidebar(): void {
    this.collapsed.update((value) => !value);
    try {
      localStorage.setItem(SIDEBAR_COLLAPSED_KEY, String(this.collapsed()));
    } catch (failure) {
      Logger.warn('Could not save sidebar state:', failure);
    }
  }

  private readPreferences(): void {
    try {
      this.collapsed.set(localStorage.getItem(SIDEBAR_COLLAPSED_KEY) === 'true');
    } catch (failure) {
      Logger.warn('Could not read UI preferences:', failure);
    }
  }

  private async readUpdateStatus(): Promise<void> {
    if (!isDesktopOnlyFeatureAllowed()) return;
    try {
      const status = await invokeHost<StartupUpdateStatus>('startup_update_status');
      this.updateFailureMessage.set(customerStartupUpdateMessage(tellRefusalOnce(status)));
    } catch (failure) {
      Logger.warn('Could not read desktop update status:', failure);
    }
  }
}
