import { ChangeDetectionStrategy, Component, OnInit, inject, input, signal } from '@angular/core';
import { httpStatusOf } from '../core/session/failure-message';
import { TradeHistoryService } from './data/trade-history.service';
import { TradeRecord } from './data/trade-records';
import { parseTags } from './trade-detail-view';

export const NOTES_MAX = 10_000;
export const TAGS_MAX = 500;
export const STALE_SAVE_NOTICE =
  'Your notes were not saved: they were changed elsewhere since you opened this trade. Your text is still here — save again to replace the stored notes.';
export const FAILED_SAVE_NOTICE = 'Your notes were not saved. Check your connection and try again.';

/** The user's own notes and tags on a trade, saved with the version last seen. */
@Component({
  selector: 'app-trade-annotation',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="trade-annotation">
      <h3 class="font-semibold">Your notes &amp; tags</h3>
      <p class="text-xs text-zinc-500 dark:text-zinc-400">Personal context only. Broker-recorded facts above never change.</p>
      <textarea class="mt-3 h-28 w-full rounded-lg border border-zinc-300 p-2 text-sm dark:border-zinc-700 dark:bg-zinc-900"
                data-testid="annotation-notes" placeholder="What did you notice?" [maxLength]="notesMax"
                [value]="notes()" (input)="notes.set($any($event.target).value)"></textarea>
      <input class="mt-2 w-full rounded-lg border border-zinc-300 p-2 text-sm dark:border-zinc-700 dark:bg-zinc-900"
             data-testid="annotation-tags" placeholder="Tags, separated by commas" [maxLength]="tagsMax"
             [value]="tags()" (input)="tags.set($any($event.target).value)" />
      <div class="mt-3 flex items-center gap-3">
        <button type="button" data-testid="annotation-save" [disabled]="saving()" (click)="save()"
                class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-50">
          {{ saving() ? 'Saving...' : 'Save notes' }}</button>
        @if (saved()) {
          <span class="text-sm text-green-700 dark:text-green-500" data-testid="annotation-saved">Saved</span>
        }
      </div>
      @if (notice(); as text) {
        <p class="mt-2 text-sm text-red-600 dark:text-red-500" role="alert" data-testid="annotation-notice">{{ text }}</p>
      }
    </section>
  `,
})
export class TradeAnnotationComponent implements OnInit {
  private readonly history = inject(TradeHistoryService);
  readonly trade = input.required<TradeRecord>();
  protected readonly notesMax = NOTES_MAX;
  protected readonly tagsMax = TAGS_MAX;

  readonly notes = signal('');
  readonly tags = signal('');
  readonly version = signal(0);
  readonly saving = signal(false);
  readonly saved = signal(false);
  readonly notice = signal<string | null>(null);

  ngOnInit(): void {
    const annotation = this.trade().annotation;
    this.notes.set(annotation?.notes ?? '');
    this.tags.set((annotation?.tags ?? []).join(', '));
    this.version.set(annotation?.version ?? 0);
  }

  async save(): Promise<void> {
    const trade = this.trade();
    this.saving.set(true);
    this.saved.set(false);
    this.notice.set(null);
    try {
      const stored = await this.history.updateAnnotation(trade.id, {
        notes: this.notes(),
        tags: parseTags(this.tags()),
        version: this.version(),
      });
      if (stored) {
        trade.annotation = stored;
        this.version.set(stored.version);
        this.saved.set(true);
      }
    } catch (failure) {
      if (httpStatusOf(failure) === 409) await this.adoptStoredVersion(trade);
      else this.notice.set(FAILED_SAVE_NOTICE);
    } finally {
      this.saving.set(false);
    }
  }

  /**
   * A refused stale version: the stored annotation's version, read from the trade's record in
   * the history, is taken so that the next save can go through, while the typed text stays in
   * the fields. A record without notes has none stored: version 0.
   */
  private async adoptStoredVersion(trade: TradeRecord): Promise<void> {
    const current = await this.history.findTrade(trade);
    if (current) {
      trade.annotation = current.annotation;
      this.version.set(current.annotation?.version ?? 0);
    }
    this.notice.set(STALE_SAVE_NOTICE);
  }
}
