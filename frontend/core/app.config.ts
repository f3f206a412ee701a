import { provideHttpClient, withFetch, withInterceptors } from '@angular/common/http';
import {
  ApplicationConfig,
  provideAppInitializer,
  provideBrowserGlobalErrorListeners,
  provideZonelessChangeDetection,
} from '@angular/core';
import { provideRouter } from '@angular/router';
import { routes } from './routing/app.routes';
import { removeSignInShellAfterFirstNavigation } from './routing/sign-in-shell';
import { cloudDeadlineInterceptor } from '../src/app/core/session/cloud-deadline';

export const appConfig: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    provideZonelessChangeDetection(),
    provideRouter(routes),
    provideHttpClient(withFetch(), withInterceptors([cloudDeadlineInterceptor])),
    provideAppInitializer(removeSignInShellAfterFirstNavigation),
  ],
};
