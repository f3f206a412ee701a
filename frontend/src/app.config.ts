import { provideHttpClient, withFetch, withInterceptors } from '@angular/common/http';
import {
  ApplicationConfig,
  provideAppInitializer,
  provideBrowserGlobalErrorListeners,
  provideZonelessChangeDetection,
} from '@angular/core';
import { provideRouter } from '@angular/router';
import { routes } from './app.routes';
import { removeSignInShellAfterFirstNavigation } from './app/auth/sign-in-shell';
import { cloudDeadlineInterceptor } from './app/core/session/cloud-deadline';

export const appConfig: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    provideZonelessChangeDetection(),
    provideRouter(routes),
    provideHttpClient(withFetch(), withInterceptors([cloudDeadlineInterceptor])),
    provideAppInitializer(removeSignInShellAfterFirstNavigation),
  ],
};
