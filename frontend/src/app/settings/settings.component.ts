import { ChangeDetectionStrategy, Component } from '@angular/core';
import { SessionManagementComponent } from './session-management.component';
import { SettingsGeneralComponent } from './settings-general.component';

/** The settings page: account, appearance, data and sessions. */
@Component({
  selector: 'app-settings',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [SettingsGeneralComponent, SessionManagementComponent],
  template: `
    <div class="space-y-6">
      <header>
        <h1 class="text-2xl font-semibold">Settings</h1>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Manage your account and preferences.</p>
      </header>
      <div class="flex flex-col gap-6 md:flex-row">
        <nav class="md:w-48" aria-label="Settings sections">
          <span class="block rounded-lg bg-orange-50 px-3 py-2 text-sm font-medium text-orange-700 dark:text-orange-500 dark:bg-orange-950" aria-current="page">General</span>
        </nav>
        <div class="min-w-0 flex-1 space-y-4">
          <app-settings-general />
          <app-session-management />
        </div>
      </div>
    </div>
  `,
})
export class SettingsComponent {}
