import { provideHttpClient, withFetch, withInterceptors } from '@angular/common/http';
import {
  ApplicationConfig,
  provideBrowserGlobalErrorListeners,
  provideZonelessChangeDetection,
} from '@angular/core';
import { provideClientHydration, withEventReplay } from '@angular/platform-browser';
import { provideRouter } from '@angular/router';
import { routes } from './app.routes';
import { cloudDeadlineInterceptor } from './app/core/session/cloud-deadline';

export const appConfig: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    provideZonelessChangeDetection(),
    provideRouter(routes),
    provideHttpClient(withFetch(), withInterceptors([cloudDeadlineInterceptor])),
    // The sign-in screen arrives drawn (app.routes.server.ts) and answers from its first frame; the
    // app takes over its elements as they are and then replays what was typed and pressed on it.
    provideClientHydration(withEventReplay()),
  ],
};
