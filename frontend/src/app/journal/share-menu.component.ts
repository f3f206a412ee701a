import { ChangeDetectionStrategy, Component, inject, input, signal } from '@angular/core';
import { Logger } from '../core/logging/logger';
import { CommunitySnapshot } from './data/trade-records';
import { ShareCardService } from './share-card.service';

export const CARD_SAVED = 'Image downloaded.';
export const CARD_FAILED = "Couldn't create the image. Try again.";

/** Turns the shown figures into the performance card and downloads it. */
@Component({
  selector: 'app-community-share-menu',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="relative">
      <button type="button" data-testid="share-card" [disabled]="busy()" (click)="share()"
              class="rounded-lg border border-zinc-300 px-3 py-1.5 text-sm font-medium disabled:opacity-50 dark:border-zinc-700">
        {{ busy() ? 'Preparing...' : 'Share' }}</button>
      @if (notice()) {
        <p class="absolute right-0 z-10 mt-1 whitespace-nowrap rounded-lg border border-zinc-200 bg-white px-3 py-2 text-xs shadow dark:border-zinc-800 dark:bg-zinc-900"
           data-testid="share-notice">{{ notice() }}</p>
      }
    </div>
  `,
})
export class CommunityShareMenuComponent {
  private readonly cards = inject(ShareCardService);
  readonly me = input.required<CommunitySnapshot>();
  readonly busy = signal(false);
  readonly notice = signal('');

  async share(): Promise<void> {
    this.busy.set(true);
    this.notice.set('');
    try {
      await this.cards.download(this.me());
      this.notice.set(CARD_SAVED);
    } catch (failure) {
      Logger.warn('[Journal] performance card failed:', failure);
      this.notice.set(CARD_FAILED);
    } finally {
      this.busy.set(false);
    }
  }
}
