import { provideHttpClient, withFetch, withInterceptors } from '@angular/common/http';
import {
  ApplicationConfig,
  provideAppInitializer,
  provideBrowserGlobalErrorListeners,
  provideZonelessChangeDetection,
} from '@angular/core';
import { provideClientHydration } from '@angular/platform-browser';
import { provideRouter } from '@angular/router';
import { routes } from './app.routes';
import { makePageLiveAfterFirstNavigation } from './app/core/first-screen';
import { cloudDeadlineInterceptor } from './app/core/session/cloud-deadline';

export const appConfig: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    provideZonelessChangeDetection(),
    provideRouter(routes),
    provideHttpClient(withFetch(), withInterceptors([cloudDeadlineInterceptor])),
    // The sign-in screen arrives drawn (app.routes.server.ts); the app takes over its elements as they are.
    provideClientHydration(),
    provideAppInitializer(makePageLiveAfterFirstNavigation),
  ],
};
