import { EnvironmentInjector, afterNextRender, inject } from '@angular/core';
import { NavigationCancel, NavigationEnd, NavigationError, NavigationSkipped, Router } from '@angular/router';

/** The still copy of the sign-in screen that index.html paints when the page opens on /login. */
const SIGN_IN_SHELL_ID = 'sign-in-shell';

/**
 * Takes the still sign-in screen away once the app draws its own: right after the first
 * navigation's screen is rendered (in the same task, so no frame shows both or neither), or at
 * once when that navigation ends elsewhere, so a signed-in user who opened /login is not left
 * looking at a sign-in form.
 */
export function removeSignInShellAfterFirstNavigation(): void {
  const shell = document.getElementById(SIGN_IN_SHELL_ID);
  if (!shell) return;
  const injector = inject(EnvironmentInjector);
  const subscription = inject(Router).events.subscribe((event) => {
    if (event instanceof NavigationEnd) {
      subscription.unsubscribe();
      afterNextRender(() => shell.remove(), { injector });
    } else if (event instanceof NavigationCancel || event instanceof NavigationError || event instanceof NavigationSkipped) {
      subscription.unsubscribe();
      shell.remove();
    }
  });
}
