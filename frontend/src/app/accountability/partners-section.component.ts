import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { httpStatusOf, toMessage } from '../core/session/failure-message';
import { Partner } from './partner-records';
import { PartnersService } from './partners.service';

/** A line said about the list, or about one partner (`partnerId`), which goes when that partner does. */
interface PartnerMessage {
  text: string;
  partnerId: string | null;
}

const input = 'rounded-lg border border-zinc-300 px-3 py-2 text-sm dark:border-zinc-700 dark:bg-zinc-900';
const button = 'rounded-lg border border-zinc-300 px-3 py-1.5 text-sm disabled:opacity-50 dark:border-zinc-700';

/** Lists, adds, edits and removes the accountability partners, and sends them a test e-mail. */
@Component({
  selector: 'app-partners-section',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="space-y-4 rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="partners-section">
      <div>
        <h2 class="font-semibold">Accountability partners</h2>
        <p class="text-sm text-zinc-500 dark:text-zinc-400">They're notified when your trading locks or unlocks — with the reason.</p>
      </div>
      <ul class="space-y-2">
        @for (partner of partners(); track partner.id) {
          <li class="rounded-lg border border-zinc-200 p-3 dark:border-zinc-800" data-testid="partner-row">
            @if (editingId() === partner.id) {
              <div class="grid gap-2 sm:grid-cols-2">
                <input class="${input}" placeholder="Name" aria-label="Name" data-testid="edit-name" [value]="editName()"
                       (input)="editName.set($any($event.target).value)" />
                <input class="${input}" type="email" placeholder="Email" aria-label="Email" data-testid="edit-email" [value]="editEmail()"
                       (input)="editEmail.set($any($event.target).value)" />
              </div>
              <div class="mt-2 flex flex-wrap gap-4 text-sm">
                <label class="flex items-center gap-2"><input type="checkbox" data-testid="edit-daily" [checked]="editDailyReport()"
                       (change)="editDailyReport.set($any($event.target).checked)" /> Daily report</label>
                <label class="flex items-center gap-2"><input type="checkbox" data-testid="edit-locks" [checked]="editLockEvents()"
                       (change)="editLockEvents.set($any($event.target).checked)" /> Lock/unlock alerts</label>
                <label class="flex items-center gap-2"><input type="checkbox" data-testid="edit-violations" [checked]="editRuleViolations()"
                       (change)="editRuleViolations.set($any($event.target).checked)" /> Rule-violation alerts</label>
              </div>
              <div class="mt-2 flex gap-2">
                <button type="button" class="${button}" data-testid="edit-save" [disabled]="!canSave()" (click)="saveEdit(partner)">{{ busy() ? 'Saving…' : 'Save' }}</button>
                <button type="button" class="${button}" (click)="editingId.set(null)">Cancel</button>
              </div>
            } @else {
              <div class="flex flex-wrap items-center gap-3">
                <div class="min-w-0 flex-1">
                  <p class="font-medium">{{ partner.name }}</p>
                  <p class="text-sm text-zinc-500 dark:text-zinc-400">{{ partner.email || partner.phone }}</p>
                </div>
                <button type="button" class="${button}" data-testid="partner-edit" [disabled]="busy()" (click)="startEdit(partner)">Edit</button>
                <button type="button" class="${button}" data-testid="partner-test" [disabled]="busy() || !partner.email" (click)="sendTest(partner)">Send test</button>
                <button type="button" class="${button}" data-testid="partner-remove" [disabled]="busy()" (click)="remove(partner)">Remove</button>
              </div>
            }
          </li>
        }
      </ul>
      @if (loadFailed()) {
        <div class="flex flex-wrap items-center gap-3" data-testid="partners-load-failed">
          <p class="text-sm text-red-600 dark:text-red-500" role="alert">Could not load your partners.</p>
          <button type="button" class="${button}" data-testid="partners-retry" [disabled]="busy()" (click)="retryLoad()">Retry</button>
        </div>
      } @else if (loaded() && partners().length === 0) {
        <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="partners-empty">No partners yet.</p>
      }
      @if (status(); as message) {
        <p class="text-sm text-green-700 dark:text-green-400" data-testid="partners-status">{{ message.text }}</p>
      }
      <div class="flex flex-wrap items-center gap-2">
        <input class="${input}" placeholder="Name" aria-label="Partner name" data-testid="add-name" [value]="name()"
               (input)="name.set($any($event.target).value)" />
        <input class="${input}" type="email" placeholder="Email" aria-label="Partner email" data-testid="add-email" [value]="email()"
               (input)="email.set($any($event.target).value)" />
        <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
                data-testid="add-partner" [disabled]="!canAdd()" (click)="add()">{{ busy() ? 'Saving…' : 'Add partner' }}</button>
        @if (error(); as message) {
          <p class="text-sm text-red-600 dark:text-red-500" data-testid="partners-error">{{ message.text }}</p>
        }
      </div>
    </section>
  `,
})
export class PartnersSectionComponent {
  private readonly service = inject(PartnersService);

  readonly partners = signal<Partner[]>([]);
  readonly loaded = signal(false);
  readonly loadFailed = signal(false);
  readonly busy = signal(false);
  readonly error = signal<PartnerMessage | null>(null);
  readonly status = signal<PartnerMessage | null>(null);
  readonly name = signal('');
  readonly email = signal('');
  readonly editingId = signal<string | null>(null);
  readonly editName = signal('');
  readonly editEmail = signal('');
  readonly editDailyReport = signal(true);
  readonly editRuleViolations = signal(false);
  readonly editLockEvents = signal(true);

  readonly canAdd = computed(() => !this.busy() && this.name().trim() !== '' && this.email().trim() !== '');
  readonly canSave = computed(() => !this.busy() && this.editName().trim() !== '' && this.editEmail().trim() !== '');

  constructor() {
    void this.refresh();
  }

  /** Reads the list again; a failed read keeps the partners shown and says so. */
  async refresh(): Promise<void> {
    const list = await this.service.list();
    this.loadFailed.set(list === null);
    if (list !== null) {
      this.partners.set(list);
      this.forgetMessagesOfGone(list);
    }
    this.loaded.set(true);
  }

  /** A partner no longer listed (removed here or elsewhere) takes what was said about it with it. */
  private forgetMessagesOfGone(list: readonly Partner[]): void {
    const listed = new Set(list.map((partner) => partner.id));
    for (const message of [this.status, this.error]) {
      const about = message()?.partnerId;
      if (about != null && !listed.has(about)) message.set(null);
    }
  }

  retryLoad(): Promise<void> {
    return this.whileBusy(() => this.refresh());
  }

  async add(): Promise<void> {
    if (!this.canAdd()) return;
    await this.whileBusy(async () => {
      this.error.set(null);
      try {
        await this.service.add(this.name().trim(), this.email().trim());
      } catch (failure) {
        // A refusal without a reason is the cloud's answer to an address it cannot take.
        this.error.set({
          text:
            httpStatusOf(failure) === 409 ? 'This email is already a partner.' : toMessage(failure) || 'Could not add the partner — check the email format.',
          partnerId: null,
        });
        return;
      }
      this.name.set('');
      this.email.set('');
      await this.refresh();
    });
  }

  startEdit(partner: Partner): void {
    this.editingId.set(partner.id);
    this.editName.set(partner.name);
    this.editEmail.set(partner.email ?? '');
    this.editDailyReport.set(partner.receives_daily_report);
    this.editRuleViolations.set(partner.receives_rule_violations);
    this.editLockEvents.set(partner.receives_lock_events);
  }

  async saveEdit(partner: Partner): Promise<void> {
    if (!this.canSave()) return;
    await this.whileBusy(async () => {
      this.error.set(null);
      const email = this.editEmail().trim();
      const saved = await this.service.save(partner.id, {
        name: this.editName().trim(),
        email: email === '' ? null : email,
        receives_daily_report: this.editDailyReport(),
        receives_rule_violations: this.editRuleViolations(),
        receives_lock_events: this.editLockEvents(),
      });
      if (!saved) {
        this.error.set({ text: 'Could not save — check the email format.', partnerId: partner.id });
        return;
      }
      this.editingId.set(null);
      await this.refresh();
    });
  }

  async remove(partner: Partner): Promise<void> {
    await this.whileBusy(async () => {
      await this.service.remove(partner.id);
      await this.refresh();
    });
  }

  async sendTest(partner: Partner): Promise<void> {
    await this.whileBusy(async () => {
      this.error.set(null);
      this.status.set(null);
      try {
        await this.service.sendTest(partner.id);
        this.status.set({ text: `Test email sent to ${partner.email}.`, partnerId: partner.id });
      } catch {
        this.error.set({ text: 'Could not send the test email. Please try again.', partnerId: partner.id });
      }
    });
  }

  private async whileBusy(action: () => Promise<void>): Promise<void> {
    this.busy.set(true);
    try {
      await action();
    } finally {
      this.busy.set(false);
    }
  }
}
