import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { environment } from '../../core/environments/environment';
import { Logger } from '../../core/logging/logger';
import { DialogDirective } from '../../shared/dialog.directive';
import { plural } from '../../shared/plural';
import { Partner } from '../../accountability/partner-records';
import {
  DEFAULT_SHARE_CHOICES,
  MonthlyReport,
  REPORT_DISCLOSURE,
  REPORT_TITLE,
  ShareChoice,
  ShareChoices,
  currentUtcMonth,
  reportMoney,
  sharePreview,
  validMonth,
} from './monthly-report';
import { Badge, MonthlyReportService } from './monthly-report.service';
import { IMAGE_NO_CONTEXT, drawReportImage } from './report-image';
import { ReportExportService } from './report-export.service';
import { ReportPdfService } from './report-pdf.service';

export const REPORT_NOT_BUILT = 'We could not build this month yet. Try again after your broker history updates.';
export const LINK_FAILED = 'The private link could not be created.';
export const GRANT_FAILED = 'Partner access could not be created. Their VBK email must be verified.';
export const ACHIEVEMENT_FAILED = 'This achievement could not be verified right now.';
export const PDF_FAILED = 'We could not save the PDF. Please try again.';
export const IMAGE_FAILED = 'We could not save the image. Please try again.';

const CHOICE_LABELS: readonly { key: ShareChoice; label: string }[] = [
  { key: 'evidence', label: 'Protection counts' },
  { key: 'dollars', label: 'Money estimate' },
  { key: 'percentages', label: 'Percentages' },
  { key: 'rules', label: 'My rules' },
  { key: 'name', label: 'My name' },
  { key: 'referral', label: 'My referral link' },
];

/** Where a shared link opens: the public web app, never this page's own (possibly private) origin. */
const sharedLink = (path: string, token: string) => `${environment.publicWebOrigin}${path}${token}`;

/** The "My month" tab: the monthly protection report, shared safely or saved as a PDF or image. */
@Component({
  selector: 'app-protection-report',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DialogDirective],
  template: `
    <section class="space-y-4" data-testid="protection-report">
      <header class="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h3 class="text-lg font-semibold">Monthly protection</h3>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">A simple look at how your protection helped.</p>
        </div>
        <label class="text-sm">
          <span class="mb-1 block text-zinc-500 dark:text-zinc-400">Month to show</span>
          <input type="month" class="rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900"
                 data-testid="report-month" [value]="selectedMonth()" (change)="chooseMonth($any($event.target).value)" />
        </label>
      </header>
      @if (loading()) {
        <p class="text-sm text-zinc-500 dark:text-zinc-400" data-testid="report-loading">Building your report…</p>
      }
      @if (error(); as message) {
        <p class="text-sm text-red-600 dark:text-red-500" role="alert" data-testid="report-error">{{ message }}</p>
      }
      @if (report(); as r) {
        <div class="space-y-4 rounded-xl border border-zinc-200 p-4 dark:border-zinc-800" data-testid="report-card">
          <ul class="grid gap-3 sm:grid-cols-2">
            <li class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">{{ plural(r.facts.ruleLocks, 'time', 'times') }} your rules stopped trading</li>
            <li class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">{{ plural(r.facts.selfStops, 'time', 'times') }} you chose to stop</li>
            <li class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">{{ plural(r.facts.rulesHeldSessions, 'trading day', 'trading days') }} kept clean</li>
            <li class="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">{{ plural(r.facts.blockedAccessAttempts, 'time', 'times') }} you tried to open a blocked broker</li>
          </ul>
          <p class="text-xs text-zinc-500 dark:text-zinc-400">A blocked opening is only an app or website attempt. It is not a broker order.</p>
          @if (r.estimates.length > 0) {
            <div class="rounded-lg border border-green-200 bg-green-50 p-3 text-sm dark:border-green-900 dark:bg-green-950" data-testid="report-estimates">
              <p class="font-semibold">Estimated money protected</p>
              @for (estimate of r.estimates; track estimate.currency) {
                <div class="mt-2">
                  <p class="text-lg font-semibold">{{ money(estimate.low, estimate.currency) }}–{{ money(estimate.high, estimate.currency) }} {{ estimate.currency }}</p>
                  <p>Dates checked: {{ r.period.start }} to {{ r.period.end }}</p>
                  <p>How we estimated it: {{ estimate.method }}</p>
                  <p>Evidence: {{ estimate.evidenceCount }} real examples where the rule changed the past replay</p>
                  <p>What this cannot know: {{ estimate.limitations }}</p>
                </div>
              }
              <p class="mt-2 text-xs text-zinc-500 dark:text-zinc-400">{{ r.disclosure }}</p>
            </div>
          } @else {
            <p class="text-sm text-zinc-500 dark:text-zinc-400">Keep trading with your broker connected. We need more real history before showing a money estimate.</p>
          }
          <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white" data-testid="report-share"
                  (click)="openShare()">Share safely</button>
          @if (achievement(); as badge) {
            <div class="rounded-lg border border-zinc-200 p-3 text-sm dark:border-zinc-800" data-testid="report-achievement">
              <p class="text-xs font-semibold uppercase text-orange-700 dark:text-orange-500">Verified achievement</p>
              <p class="font-semibold">{{ badge.name }}</p>
              <p class="text-zinc-500 dark:text-zinc-400">{{ badge.description }}</p>
              <button type="button" class="mt-2 text-sm font-medium text-orange-700 dark:text-orange-500" (click)="shareVerifiedAchievement()">Share verified badge →</button>
              @if (achievementLink(); as link) {
                <p class="mt-1 break-all" data-testid="achievement-link">{{ link }}</p>
              }
            </div>
          }
        </div>
      }
    </section>

    @if (sharing()) {
      <div class="fixed inset-0 z-[900] flex items-center justify-center bg-black/50 p-4">
        <div appDialog="Choose what to share" (dismissed)="closeShare()" data-testid="share-dialog"
             class="max-h-full w-full max-w-xl space-y-4 overflow-y-auto rounded-xl bg-white p-6 shadow-xl dark:bg-zinc-900">
          <div>
            <h3 class="text-lg font-semibold">Choose what people can see</h3>
            <p class="text-sm text-zinc-500 dark:text-zinc-400">Everything private starts off.</p>
          </div>
          <div class="grid gap-2 sm:grid-cols-2">
            @for (choice of choiceLabels; track choice.key) {
              <label class="flex items-center gap-2 text-sm">
                <input type="checkbox" [attr.data-testid]="'share-choice-' + choice.key" [checked]="choices()[choice.key]"
                       (change)="toggle(choice.key, $any($event.target).checked)" />
                {{ choice.label }}
              </label>
            }
          </div>
          <div class="rounded-lg bg-zinc-50 p-3 text-sm dark:bg-zinc-800" data-testid="share-preview">
            <p class="font-semibold">Preview</p>
            @for (item of preview(); track item.key) {
              <p class="mt-2 font-medium">{{ item.label }}</p>
              <p class="text-zinc-600 dark:text-zinc-300">{{ item.value }}</p>
            } @empty {
              <p class="mt-2 text-zinc-500 dark:text-zinc-400">Choose what you want people to see.</p>
            }
            <p class="mt-3 text-xs text-zinc-500 dark:text-zinc-400">{{ disclosure }}</p>
          </div>
          @if (link(); as url) {
            <div class="space-y-2 text-sm" data-testid="share-link-box">
              <p class="break-all" data-testid="share-link">{{ url }}</p>
              <div class="flex gap-2">
                <button type="button" class="rounded-lg border border-zinc-300 px-3 py-1.5 dark:border-zinc-700" (click)="copyLink()">Copy link</button>
                <button type="button" class="rounded-lg border border-red-300 px-3 py-1.5 text-red-700" data-testid="share-revoke"
                        (click)="revokeLink()">Remove link now</button>
              </div>
            </div>
          }
          @if (partners().length > 0) {
            <div class="space-y-2 text-sm">
              <label class="block">
                <span class="mb-1 block">Give read-only access to</span>
                <select class="rounded-lg border border-zinc-300 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900" data-testid="share-partner"
                        (change)="choosePartner($any($event.target).selectedIndex)">
                  @for (partner of partners(); track partner.id; let i = $index) {
                    <option [selected]="i === partnerIndex()">{{ partner.name }}</option>
                  }
                </select>
              </label>
              <button type="button" class="rounded-lg border border-zinc-300 px-3 py-1.5 disabled:opacity-50 dark:border-zinc-700"
                      data-testid="share-grant" [disabled]="granting()" (click)="grantPartner()">Give partner access</button>
              @if (grant(); as granted) {
                <p class="break-all" data-testid="share-grant-link">Only {{ granted.viewerName }} can open: {{ granted.link }}</p>
                <button type="button" class="rounded-lg border border-red-300 px-3 py-1.5 text-red-700" (click)="revokePartner()">Remove access now</button>
              }
            </div>
          }
          @if (exportStatus(); as status) {
            <p class="text-sm text-green-700 dark:text-green-400" data-testid="export-status">{{ status }}</p>
          }
          @if (dialogFailure(); as failure) {
            <p class="text-sm text-red-600 dark:text-red-500" role="alert" data-testid="share-failure">{{ failure }}</p>
          }
          <div class="flex flex-wrap justify-end gap-2">
            <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm dark:border-zinc-700" (click)="closeShare()">Close</button>
            <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm disabled:opacity-50 dark:border-zinc-700"
                    data-testid="download-image" [disabled]="exporting()" (click)="downloadImage()">{{ exporting() ? 'Saving...' : 'Download image' }}</button>
            <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm disabled:opacity-50 dark:border-zinc-700"
                    data-testid="download-pdf" [disabled]="exporting()" (click)="downloadPdf()">{{ exporting() ? 'Saving...' : 'Download PDF' }}</button>
            <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
                    data-testid="share-create" [disabled]="creatingLink()" (click)="createLink()">Create private link</button>
          </div>
        </div>
      </div>
    }
  `,
})
export class ProtectionReportComponent {
  protected readonly plural = plural;
  private readonly reports = inject(MonthlyReportService);
  private readonly pdf = inject(ReportPdfService);
  private readonly exporter = inject(ReportExportService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);

  protected readonly choiceLabels = CHOICE_LABELS;
  protected readonly disclosure = REPORT_DISCLOSURE;
  protected readonly money = reportMoney;

  readonly selectedMonth = signal(currentUtcMonth());
  readonly report = signal<MonthlyReport | null>(null);
  readonly loading = signal(true);
  readonly error = signal<string | null>(null);
  private reportRequest = 0;

  readonly sharing = signal(false);
  readonly choices = signal<ShareChoices>(DEFAULT_SHARE_CHOICES);
  readonly link = signal<string | null>(null);
  private shareId: string | null = null;
  /** While a link or a grant is being made, so that two quick clicks cannot make two. */
  readonly creatingLink = signal(false);
  readonly granting = signal(false);

  readonly achievement = signal<Badge | null>(null);
  readonly achievementLink = signal<string | null>(null);
  readonly partners = signal<Partner[]>([]);
  readonly partnerIndex = signal(0);
  readonly grant = signal<{ id: string; viewerName: string; link: string } | null>(null);

  readonly exporting = signal(false);
  readonly exportStatus = signal<string | null>(null);
  /** What failed of the dialog's own actions (a link, a partner's access, a saving), shown in the dialog over the page it covers. */
  readonly dialogFailure = signal<string | null>(null);

  readonly preview = computed(() => sharePreview(this.report(), this.choices(), this.link() !== null));

  constructor() {
    const month = this.route.snapshot.queryParamMap.get('month');
    if (validMonth(month)) this.selectedMonth.set(month);
    void this.reports.badges().then((badges) => this.achievement.set(badges.find((b) => b.id === 'clean_streak_30' && b.earned) ?? null));
    void this.reports.partners().then((partners) => this.partners.set(partners));
    void this.loadReport(this.selectedMonth());
  }

  async loadReport(month: string): Promise<void> {
    const request = ++this.reportRequest;
    this.loading.set(true);
    this.error.set(null);
    let report: MonthlyReport | null = null;
    try {
      report = await this.reports.generate(month);
    } catch (failure) {
      Logger.warn('Monthly report failed:', failure);
    }
    if (request !== this.reportRequest) return;
    this.report.set(report);
    if (!report) this.error.set(REPORT_NOT_BUILT);
    this.loading.set(false);
  }

  chooseMonth(value: string): void {
    if (!validMonth(value) || value === this.selectedMonth()) return;
    this.selectedMonth.set(value);
    void this.router.navigate([], { relativeTo: this.route, queryParams: { month: value }, queryParamsHandling: 'merge', replaceUrl: true });
    void this.loadReport(value);
  }

  openShare(): void {
    this.choices.set(DEFAULT_SHARE_CHOICES);
    this.link.set(null);
    this.shareId = null;
    this.dialogFailure.set(null);
    this.sharing.set(true);
  }

  closeShare(): void {
    this.sharing.set(false);
  }

  toggle(key: ShareChoice, on: boolean): void {
    this.choices.update((choices) => ({ ...choices, [key]: on }));
  }

  async createLink(): Promise<void> {
    const report = this.report();
    if (!report || this.creatingLink()) return;
    this.creatingLink.set(true);
    this.dialogFailure.set(null);
    try {
      const share = await this.reports.share(report.id, this.choices());
      this.shareId = share.id;
      this.link.set(sharedLink('/protection/', share.token));
    } catch {
      this.dialogFailure.set(LINK_FAILED);
    } finally {
      this.creatingLink.set(false);
    }
  }

  async copyLink(): Promise<void> {
    const link = this.link();
    if (link && navigator.clipboard) await navigator.clipboard.writeText(link).catch(() => undefined);
  }

  async revokeLink(): Promise<void> {
    if (!this.shareId) return;
    const { revoked } = await this.reports.revoke(this.shareId);
    if (!revoked) return;
    this.shareId = null;
    this.link.set(null);
  }

  choosePartner(index: number): void {
    this.partnerIndex.set(index);
  }

  async grantPartner(): Promise<void> {
    const report = this.report();
    const partner = this.partners()[this.partnerIndex()];
    if (!report || !partner || this.granting()) return;
    this.granting.set(true);
    this.dialogFailure.set(null);
    try {
      const granted = await this.reports.grant(partner.id, report.id, this.choices());
      this.grant.set({ id: granted.id, viewerName: granted.viewerName, link: sharedLink('/protection-access/', granted.token) });
    } catch {
      this.dialogFailure.set(GRANT_FAILED);
    } finally {
      this.granting.set(false);
    }
  }

  async revokePartner(): Promise<void> {
    const grant = this.grant();
    if (!grant) return;
    const { revoked } = await this.reports.revokeGrant(grant.id);
    if (revoked) this.grant.set(null);
  }

  async shareVerifiedAchievement(): Promise<void> {
    const badge = this.achievement();
    if (!badge) return;
    try {
      const { token } = await this.reports.shareAchievement(badge.id);
      this.achievementLink.set(sharedLink('/protection/', token));
    } catch {
      this.error.set(ACHIEVEMENT_FAILED);
    }
  }

  async downloadPdf(): Promise<void> {
    const report = this.report();
    if (!report) return;
    await this.exportWith(async () => {
      await this.pdf.download({ title: REPORT_TITLE, month: report.month, sections: this.preview(), disclosure: REPORT_DISCLOSURE });
      return 'PDF saved.';
    }, () => PDF_FAILED);
  }

  async downloadImage(): Promise<void> {
    const report = this.report();
    if (!report) return;
    await this.exportWith(async () => {
      const bytes = await drawReportImage(document.createElement('canvas'), this.preview(), REPORT_DISCLOSURE);
      await this.exporter.save({ filename: `VBK_Protection_${report.month}.png`, mimeType: 'image/png', bytes });
      return 'Image saved.';
    }, (failure) => (failure instanceof Error && failure.message === IMAGE_NO_CONTEXT ? IMAGE_NO_CONTEXT : IMAGE_FAILED));
  }

  private async exportWith(save: () => Promise<string>, failureText: (failure: unknown) => string): Promise<void> {
    if (this.exporting()) return;
    this.exporting.set(true);
    this.exportStatus.set(null);
    this.dialogFailure.set(null);
    try {
      this.exportStatus.set(await save());
    } catch (failure) {
      Logger.warn('Report export failed:', failure);
      this.dialogFailure.set(failureText(failure));
    } finally {
      this.exporting.set(false);
    }
  }
}
