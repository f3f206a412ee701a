import { Routes } from '@angular/router';
import { LoginComponent } from './app/auth/login/login.component';
import { guestGuard, onboardingGuard, rulesLeaveGuard, signedInGuard } from './app/auth/guards';

export const routes: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'app' },
  {
    path: 'login',
    canActivate: [guestGuard],
    // In the first bundle: the screen a signed-out start shows first paints without a further load.
    component: LoginComponent,
  },
  {
    path: 'register',
    canActivate: [guestGuard],
    loadComponent: () => import('./app/auth/register/register.component').then((m) => m.RegisterComponent),
  },
  {
    path: 'forgot-password',
    loadComponent: () =>
      import('./app/auth/forgot-password/forgot-password.component').then((m) => m.ForgotPasswordComponent),
  },
  {
    path: 'reset-password',
    loadComponent: () =>
      import('./app/auth/reset-password/reset-password.component').then((m) => m.ResetPasswordComponent),
  },
  {
    path: 'verify-email',
    loadComponent: () => import('./app/auth/verify-email/verify-email.component').then((m) => m.VerifyEmailComponent),
  },
  {
    path: 'auth/callback',
    loadComponent: () => import('./app/auth/callback/callback.component').then((m) => m.CallbackComponent),
  },
  { path: 'auth/register', redirectTo: 'register' },
  { path: 'auth/verify-email', redirectTo: 'verify-email' },
  { path: 'auth/reset-password', redirectTo: 'reset-password' },
  {
    path: 'protection/:token',
    loadComponent: () =>
      import('./app/share/protection-share.component').then((m) => m.ProtectionShareComponent),
  },
  {
    path: 'protection-access/:token',
    canActivate: [signedInGuard],
    data: { access: true },
    loadComponent: () =>
      import('./app/share/protection-share.component').then((m) => m.ProtectionShareComponent),
  },
  {
    path: 'app',
    canActivate: [signedInGuard],
    loadComponent: () => import('./app/shell/shell.component').then((m) => m.ShellComponent),
    children: [
      { path: '', pathMatch: 'full', redirectTo: 'home' },
      {
        path: 'home',
        canActivate: [onboardingGuard],
        loadComponent: () => import('./app/home/home.component').then((m) => m.HomeComponent),
      },
      {
        path: 'brokers',
        loadComponent: () => import('./app/brokers/list/brokers.component').then((m) => m.BrokersComponent),
      },
      {
        path: 'brokers/:id',
        loadComponent: () =>
          import('./app/brokers/broker-login/broker-login.component').then((m) => m.BrokerLoginComponent),
      },
      {
        path: 'setup',
        loadComponent: () => import('./app/setup/setup.component').then((m) => m.SetupComponent),
      },
      {
        path: 'rules',
        canDeactivate: [rulesLeaveGuard],
        loadComponent: () => import('./app/rules/page/rules.component').then((m) => m.RulesComponent),
      },
      {
        path: 'journal',
        loadComponent: () => import('./app/journal/journal.component').then((m) => m.JournalComponent),
      },
      {
        path: 'insights',
        loadComponent: () => import('./app/insights/insights.component').then((m) => m.InsightsComponent),
      },
      {
        path: 'partners',
        loadComponent: () =>
          import('./app/accountability/partners-page.component').then((m) => m.PartnersPageComponent),
      },
      {
        path: 'settings',
        loadComponent: () => import('./app/settings/settings.component').then((m) => m.SettingsComponent),
      },
    ],
  },
  { path: '**', redirectTo: 'login' },
];
