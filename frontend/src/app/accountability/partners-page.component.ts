import { ChangeDetectionStrategy, Component } from '@angular/core';
import { PartnersSectionComponent } from './partners-section.component';

/** The Accountability page: the partners who hear of the user's locks. */
@Component({
  selector: 'app-partners-page',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [PartnersSectionComponent],
  template: `
    <div class="space-y-6">
      <header>
        <h1 class="text-2xl font-semibold">Accountability</h1>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">Your partners are notified when trading locks or unlocks — with the reason. Discipline is easier when someone you trust is watching.</p>
      </header>
      <app-partners-section />
    </div>
  `,
})
export class PartnersPageComponent {}
