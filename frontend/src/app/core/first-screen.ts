import { DOCUMENT, isPlatformBrowser } from '@angular/common';
import { EnvironmentInjector, PLATFORM_ID, afterNextRender, inject } from '@angular/core';
import { NavigationCancel, NavigationEnd, NavigationError, NavigationSkipped, Router } from '@angular/router';

/**
 * The page arrives with its root inert (index.html): a screen drawn at build time paints before
 * the app has run, and what is typed into it before the app takes it over would be lost. This makes
 * the page live right after the first navigation's screen is rendered (in the same task, so no
 * frame shows a live page the app has not taken over), or at once when that navigation ends
 * elsewhere.
 */
export function makePageLiveAfterFirstNavigation(): void {
  if (!isPlatformBrowser(inject(PLATFORM_ID))) return;
  const root = inject(DOCUMENT).querySelector('app-root');
  if (!root?.hasAttribute('inert')) return;
  const injector = inject(EnvironmentInjector);
  const subscription = inject(Router).events.subscribe((event) => {
    if (event instanceof NavigationEnd) {
      subscription.unsubscribe();
      afterNextRender(() => root.removeAttribute('inert'), { injector });
    } else if (event instanceof NavigationCancel || event instanceof NavigationError || event instanceof NavigationSkipped) {
      subscription.unsubscribe();
      root.removeAttribute('inert');
    }
  });
}
