import { RenderMode, ServerRoute } from '@angular/ssr';

/**
 * The sign-in screen, which a start with no stored session opens on, is drawn at build time, so
 * that it paints from the page itself; every other screen depends on who is signed in and is
 * drawn by the app in the window.
 */
export const serverRoutes: ServerRoute[] = [
  { path: 'login', renderMode: RenderMode.Prerender },
  { path: '**', renderMode: RenderMode.Client },
];
