import { BootstrapContext, bootstrapApplication } from '@angular/platform-browser';
import { AppComponent } from './app.component';
import { serverConfig } from './app.config.server';

/** The build's own start of the app, which draws the routes of app.routes.server.ts into pages. */
const bootstrap = (context: BootstrapContext) => bootstrapApplication(AppComponent, serverConfig, context);

export default bootstrap;
