import { ChangeDetectionStrategy, Component, computed, effect, inject, signal, untracked } from '@angular/core';
import { LockStateService } from '../lock-state.service';
import { AuthService } from '../../core/session/auth.service';
import { CoachPanelService } from './coach-panel.service';
import { DialogDirective } from '../../shared/dialog.directive';
import { IconComponent } from '../../shared/icon.component';
import { CoachMessage } from './coach-message';

export const COACH_PATH = '/coach/chat';
export const COACH_UNREACHABLE = 'The coach is unreachable right now — try again in a moment.';

/**
 * A chat with the cloud's coach, offered while a lock is active; it greets once per shell. The
 * message field takes typing even while a reply is on its way, so the panel opens with the focus in
 * it though its greeting is pending, and nothing typed there is lost; only sending waits.
 */
@Component({
  selector: 'app-coach-sidebar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DialogDirective, IconComponent],
  template: `
    @if (locked()) {
      @if (!panel.open()) {
        <!-- The shell keeps a strip along the window's bottom for the button, clear of the page. -->
        <button type="button" aria-label="Talk to your coach" data-tip="Talk to your coach" data-tip-end data-tip-above data-testid="coach-button"
                class="fixed bottom-20 right-4 z-40 rounded-full bg-orange-700 p-4 text-white shadow-lg lg:bottom-6"
                (click)="panel.show()"><app-icon name="message-circle" /></button>
      } @else {
        <aside appDialog="Coach" [modal]="false" [takeFocus]="panel.openedByTrader()" (dismissed)="panel.close()" data-testid="coach-panel"
               class="fixed inset-y-0 right-0 z-40 flex w-full flex-col border-l border-zinc-200 bg-white shadow-xl sm:w-[380px] dark:border-zinc-800 dark:bg-zinc-900">
          <header class="flex items-center gap-2 border-b border-zinc-200 p-4 dark:border-zinc-800">
            <span class="h-2.5 w-2.5 rounded-full" [class]="locked() ? 'bg-red-500' : 'bg-green-500'"></span>
            <div class="flex-1">
              <p class="font-semibold">Coach</p>
              <p class="text-xs text-zinc-500 dark:text-zinc-400">here to keep you steady</p>
            </div>
            <button type="button" aria-label="Close" data-tip="Close" data-tip-end data-testid="coach-close" (click)="panel.close()"><app-icon name="x" /></button>
          </header>
          <div class="flex-1 space-y-3 overflow-y-auto p-4" data-testid="coach-messages">
            @for (message of messages(); track $index) {
              <div class="flex" [class.justify-end]="message.role === 'user'">
                <p class="max-w-[85%] whitespace-pre-line rounded-xl px-3 py-2 text-sm"
                   [class]="message.role === 'user' ? 'bg-orange-700 text-white' : 'bg-zinc-100 dark:bg-zinc-800'">{{ message.content }}</p>
              </div>
            }
            @if (busy()) {
              <p class="animate-pulse text-sm text-zinc-500 dark:text-zinc-400">…</p>
            }
            @if (error(); as text) {
              <p class="text-sm text-red-600 dark:text-red-500" data-testid="coach-error">{{ text }}</p>
            }
          </div>
          <form class="flex gap-2 border-t border-zinc-200 p-3 dark:border-zinc-800" (submit)="send()">
            <input class="min-w-0 flex-1 rounded-lg border border-zinc-300 px-3 py-2 text-sm dark:border-zinc-700 dark:bg-zinc-950"
                   placeholder="Say what's on your mind…" aria-label="Message to your coach" data-testid="coach-input" data-autofocus
                   [value]="input()" (input)="input.set($any($event.target).value)" />
            <button type="submit" class="rounded-lg bg-orange-700 px-3 text-white disabled:opacity-50" data-testid="coach-send" aria-label="Send"
                    [disabled]="busy()"><app-icon name="send" [size]="16" /></button>
          </form>
        </aside>
      }
    }
  `,
})
export class CoachSidebarComponent {
  private readonly lockState = inject(LockStateService);
  protected readonly panel = inject(CoachPanelService);
  private readonly auth = inject(AuthService);

  readonly messages = signal<CoachMessage[]>([]);
  readonly busy = signal(false);
  readonly error = signal<string | null>(null);
  readonly input = signal('');
  private greeted = false;
  protected readonly locked = computed(() => this.lockState.anyLocked());

  constructor() {
    effect(() => {
      if (this.panel.open() && !this.greeted && untracked(this.messages).length === 0) {
        this.greeted = true;
        untracked(() => void this.ask());
      }
    });
  }

  async send(): Promise<void> {
    const text = this.input().trim();
    if (text === '' || this.busy()) return;
    this.input.set('');
    this.messages.update((list) => [...list, { role: 'user', content: text }]);
    await this.ask();
  }

  private async ask(): Promise<void> {
    this.busy.set(true);
    this.error.set(null);
    const conversation = this.messages().map(({ role, content }) => ({ role, content }));
    const reply = await this.auth.authPost<{ data?: { reply?: unknown } }>(COACH_PATH, { messages: conversation });
    const text = reply?.data?.reply;
    if (typeof text === 'string' && text !== '') {
      this.messages.update((list) => [...list, { role: 'assistant', content: text }]);
    } else {
      this.error.set(COACH_UNREACHABLE);
    }
    this.busy.set(false);
  }
}
