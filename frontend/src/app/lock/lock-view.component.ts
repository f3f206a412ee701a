import { ChangeDetectionStrategy, Component, DestroyRef, computed, inject, signal } from '@angular/core';
import { LockStateService } from './lock-state.service';
import { DaemonService } from '../core/daemon/daemon.service';
import { AuthService } from '../core/session/auth.service';
import { CoachMessage } from './coach/coach-message';
import { DialogDirective } from '../shared/dialog.directive';
import { IconComponent } from '../shared/icon.component';
import { customerLockReason } from './lock-reason';
import { APPEAL_FAILURE_REPLY, grantsLine, lockCountdown, lockDetail, lockExplanation, lockReleaseAt, lockSubtitle, lockTitle } from './lock-texts';

export const APPEAL_PATH = '/lock/appeal';

interface AppealHistory {
  messages?: CoachMessage[];
  grantsRemaining?: number | null;
  supportPhone?: string | null;
}

interface AppealReply {
  reply?: string;
  grantsRemaining?: number | null;
  supportPhone?: string | null;
  unlocked?: boolean;
}

/**
 * The full-window view while every protected account is locked: why and for how long, a way
 * into the application, and a chat in which the user may ask the cloud for an early unlock.
 */
@Component({
  selector: 'app-lock-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DialogDirective, IconComponent],
  template: `
    @if (visible()) {
      <div class="fixed inset-0 z-[900] flex flex-col bg-zinc-950 text-zinc-100" appDialog aria-labelledby="lock-view-title"
           aria-describedby="lock-view-subtitle" data-testid="lock-view">
        <header class="flex items-start gap-4 border-b border-zinc-800 p-6">
          <app-icon name="lock" [size]="28" class="mt-1 text-red-400" />
          <div class="min-w-0 flex-1">
            <h1 id="lock-view-title" class="text-xl font-semibold" data-testid="lock-title">{{ title() }}</h1>
            <p id="lock-view-subtitle" class="mt-1 text-sm text-zinc-300" data-testid="lock-subtitle">{{ subtitle() }}</p>
            <p class="mt-1 text-sm text-zinc-300" data-testid="lock-detail">{{ detail() }}</p>
          </div>
          <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white"
                  data-testid="open-velbrook" data-autofocus (click)="continueToApp()">Open Velbrook</button>
        </header>
        <p class="px-6 pt-4 text-sm text-zinc-400">While locked, trading stays blocked on the protected accounts — that's Velbrook working, not an app error.</p>
        <div class="flex-1 space-y-3 overflow-y-auto px-6 py-4" data-testid="appeal-messages">
          @if (messages().length === 0) {
            <p class="text-sm text-zinc-300" data-testid="lock-explanation">{{ explanation() }}</p>
          }
          @for (message of messages(); track $index) {
            <div class="flex" [class.justify-end]="message.role === 'user'">
              <p class="max-w-[75%] whitespace-pre-line rounded-xl px-3 py-2 text-sm"
                 [class]="message.role === 'user' ? 'bg-orange-700 text-white' : 'bg-zinc-800 text-zinc-100'">{{ message.content }}</p>
            </div>
          }
          @if (thinking()) {
            <div class="flex"><p class="rounded-xl bg-zinc-800 px-3 py-2 text-sm">…</p></div>
          }
        </div>
        @if (supportPhone(); as phone) {
          <p class="mx-6 mb-2 rounded-lg bg-amber-900/40 px-3 py-2 text-sm text-amber-100" data-testid="appeal-support">Genuine emergency? Call customer care at {{ phone }}.</p>
        }
        <form class="flex gap-2 px-6 pb-2" (submit)="send()">
          <input class="min-w-0 flex-1 rounded-lg border border-zinc-700 bg-zinc-900 px-3 py-2 text-sm"
                 placeholder="Make your case…" data-testid="appeal-input" [disabled]="thinking()"
                 [value]="draft()" (input)="draft.set($any($event.target).value)"
                 (keydown)="onKeydown($event)" />
          <button type="submit" class="rounded-lg bg-zinc-100 px-4 py-2 text-sm font-medium text-zinc-900 disabled:opacity-50"
                  data-testid="appeal-send" [disabled]="thinking() || draft().trim() === ''">Send</button>
        </form>
        @if (grants(); as line) {
          <p class="px-6 pb-6 text-xs text-zinc-400" data-testid="appeal-grants">{{ line }}</p>
        }
      </div>
    }
  `,
})
export class LockViewComponent {
  private readonly lockState = inject(LockStateService);
  private readonly daemon = inject(DaemonService);
  private readonly auth = inject(AuthService);

  readonly messages = signal<CoachMessage[]>([]);
  readonly grantsRemaining = signal<number | null | undefined>(null);
  readonly thinking = signal(false);
  readonly supportPhone = signal<string | null>(null);
  readonly draft = signal('');
  readonly now = signal(Date.now());
  readonly dismissed = signal(false);
  private loadedForLock = false;

  readonly locked = computed(() => this.lockState.totalLockout());
  readonly visible = computed(() => this.locked() && !this.dismissed());
  protected readonly reason = computed(() => this.lockState.groupReason());
  protected readonly title = computed(() => lockTitle(this.reason()));
  readonly countdown = computed(() => lockCountdown(this.daemon.status(), this.lockState.earliestUntil(), this.now()));
  protected readonly subtitle = computed(() => lockSubtitle(this.reason(), this.countdown()));
  protected readonly detail = computed(() =>
    lockDetail(
      this.lockState.lockedLabels(),
      customerLockReason(this.reason()),
      lockReleaseAt(this.daemon.status(), this.lockState.earliestUntil(), this.now()),
    ),
  );
  protected readonly explanation = computed(() => lockExplanation(this.reason()));
  protected readonly grants = computed(() => grantsLine(this.grantsRemaining()));

  constructor() {
    const timer = setInterval(() => this.tick(), 1000);
    inject(DestroyRef).onDestroy(() => clearInterval(timer));
  }

  tick(): void {
    this.now.set(Date.now());
    if (this.locked() && !this.loadedForLock) {
      this.loadedForLock = true;
      void this.loadHistory();
    } else if (!this.locked() && this.loadedForLock) {
      this.loadedForLock = false;
      this.messages.set([]);
      this.supportPhone.set(null);
      this.dismissed.set(false);
    }
  }

  continueToApp(): void {
    this.dismissed.set(true);
  }

  /** Enter sends; Shift+Enter neither sends nor lets the form submit. */
  onKeydown(event: KeyboardEvent): void {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    if (!event.shiftKey) void this.send();
  }

  async send(): Promise<void> {
    const text = this.draft().trim();
    if (text === '' || this.thinking()) return;
    this.draft.set('');
    this.supportPhone.set(null);
    this.messages.update((list) => [...list, { role: 'user', content: text }]);
    this.thinking.set(true);
    const reply = await this.auth.authPost<{ data?: AppealReply }>(APPEAL_PATH, { message: text, requestId: crypto.randomUUID() });
    this.thinking.set(false);
    const data = reply?.data;
    if (!data) {
      this.messages.update((list) => [...list, { role: 'assistant', content: APPEAL_FAILURE_REPLY }]);
      return;
    }
    this.messages.update((list) => [...list, { role: 'assistant', content: String(data.reply ?? '') }]);
    this.grantsRemaining.set(data.grantsRemaining);
    this.supportPhone.set(data.supportPhone ?? null);
    if (data.unlocked === true) this.daemon.getStatus(true).catch(() => undefined);
  }

  private async loadHistory(): Promise<void> {
    const reply = await this.auth.authGet<{ data?: AppealHistory }>(APPEAL_PATH);
    const data = reply?.data;
    if (!data) return;
    this.messages.set(Array.isArray(data.messages) ? data.messages : []);
    this.grantsRemaining.set(data.grantsRemaining);
    this.supportPhone.set(data.supportPhone ?? null);
  }
}
