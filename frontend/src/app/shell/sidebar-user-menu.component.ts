import { ChangeDetectionStrategy, Component, ElementRef, computed, inject, input, signal } from '@angular/core';
import { RouterLink } from '@angular/router';
import { environment } from '../core/environments/environment';
import { invokeHost, isDesktopHost } from '../core/host/host-bridge';
import { Logger } from '../core/logging/logger';
import { AuthService } from '../core/session/auth.service';
import { IconComponent } from '../shared/icon.component';
import { userDisplayName, userEmail, userInitial } from './user-display';

/** Opens the help page: in the system browser from the desktop host, else in a new tab. */
export async function openHelpPage(url = environment.helpPageUrl): Promise<void> {
  if (isDesktopHost()) {
    try {
      await invokeHost('open_url', { url });
      return;
    } catch (failure) {
      Logger.warn('Could not open help page in the browser:', failure);
    }
  }
  // Asking for "noopener" makes window.open answer null even when the tab opened, which would
  // look like a blocked tab; the link back is cut by hand instead.
  const tab = window.open(url, '_blank');
  if (tab) tab.opener = null;
  else window.location.assign(url);
}

/** The account button at the foot of the desktop sidebar, with settings, help and sign-out. */
@Component({
  selector: 'app-sidebar-user-menu',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent, RouterLink],
  host: { class: 'relative block', '(document:click)': 'onDocumentClick($event)' },
  template: `
    @if (open()) {
      <div role="menu" data-testid="user-menu"
           class="absolute bottom-full left-0 mb-2 w-60 rounded-xl border border-zinc-200 bg-white p-2 text-sm shadow-lg dark:border-zinc-800 dark:bg-zinc-900">
        <p class="truncate px-2 py-1 text-xs text-zinc-500 dark:text-zinc-400" data-testid="user-menu-email">{{ email() }}</p>
        <a routerLink="/app/settings" role="menuitem" class="flex items-center gap-2 rounded-lg px-2 py-2 hover:bg-zinc-100 dark:hover:bg-zinc-800"
           (click)="open.set(false)"><app-icon name="settings" [size]="16" />Settings</a>
        <button type="button" role="menuitem" data-testid="user-menu-help"
                class="flex w-full items-center gap-2 rounded-lg px-2 py-2 text-left hover:bg-zinc-100 dark:hover:bg-zinc-800"
                (click)="getHelp()"><app-icon name="life-buoy" [size]="16" />Get help</button>
        <p class="flex justify-between px-2 py-2 text-zinc-500 dark:text-zinc-400"><span>Language</span><span>English</span></p>
        <hr class="my-1 border-zinc-200 dark:border-zinc-800" />
        <button type="button" role="menuitem" data-testid="user-menu-logout"
                class="flex w-full items-center gap-2 rounded-lg px-2 py-2 text-left text-red-600 dark:text-red-500 hover:bg-red-50 dark:hover:bg-red-950"
                (click)="signOut()"><app-icon name="log-out" [size]="16" />Log out</button>
      </div>
    }
    <button type="button" data-testid="user-menu-button" [title]="collapsed() ? displayName() : ''"
            class="flex w-full items-center gap-3 rounded-lg p-2 hover:bg-zinc-100 dark:hover:bg-zinc-800" (click)="open.set(!open())">
      <span class="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-orange-700 text-sm font-semibold text-white"
            data-testid="user-initial">{{ initial() }}</span>
      @if (!collapsed()) {
        <span class="truncate text-sm font-medium" data-testid="user-name">{{ displayName() }}</span>
      }
    </button>
  `,
})
export class SidebarUserMenuComponent {
  private readonly auth = inject(AuthService);
  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);

  readonly collapsed = input(false);
  readonly open = signal(false);
  protected readonly email = computed(() => userEmail(this.auth.user()));
  protected readonly displayName = computed(() => userDisplayName(this.auth.user()));
  protected readonly initial = computed(() => userInitial(this.auth.user()));

  protected onDocumentClick(event: MouseEvent): void {
    if (this.open() && !this.host.nativeElement.contains(event.target as Node)) this.open.set(false);
  }

  async getHelp(): Promise<void> {
    this.open.set(false);
    await openHelpPage();
  }

  async signOut(): Promise<void> {
    this.open.set(false);
    await this.auth.signOutAndReset();
  }
}
