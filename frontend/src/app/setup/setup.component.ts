import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { BrokersComponent } from '../brokers/list/brokers.component';
import { DaemonService } from '../core/daemon/daemon.service';
import { OnboardingProgressService, SETUP_STEPS } from './onboarding-progress.service';
import { PartnersSectionComponent } from '../accountability/partners-section.component';
import { CloudRulesService } from '../core/cloud/cloud-rules.service';
import { ProtectionPlanService } from '../core/plan/protection-plan.service';
import { HistoryImportStepComponent } from './history-import-step.component';
import { ProtectionPlanStepComponent } from './protection-plan-step.component';
import { ONBOARDING_STEPS, STEPS_WITH_NEXT, canAdvance, rerunsJourney, setupEntry, stepDots } from './setup-journey';
import { WhatWeLearnedStepComponent } from './what-we-learned-step.component';

/** The first-run setup: nine steps from the protection service to the rules, resumed where the cloud's progress says. */
@Component({
  selector: 'app-setup',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [BrokersComponent, HistoryImportStepComponent, WhatWeLearnedStepComponent, ProtectionPlanStepComponent, PartnersSectionComponent],
  template: `
    <div class="mx-auto space-y-6" [class]="step() === 3 ? 'max-w-5xl' : 'max-w-2xl'">
      <ol class="flex flex-wrap items-center justify-center gap-y-2" aria-label="Setup progress" data-testid="setup-dots">
        @for (dot of dots(); track $index; let last = $last, count = $count) {
          <li class="flex items-center" [attr.aria-current]="dot === 'current' ? 'step' : null">
            <span class="flex h-7 w-7 items-center justify-center rounded-full text-xs font-semibold" aria-hidden="true"
                  [class]="dot === 'done' ? 'bg-green-700 text-white' : dot === 'current' ? 'bg-orange-700 text-white' : 'bg-zinc-200 text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300'">{{ dot === 'done' ? '✓' : $index + 1 }}</span>
            <span class="sr-only">Step {{ $index + 1 }} of {{ count }}{{ dot === 'done' ? ', done' : '' }}</span>
            @if (!last) {
              <span class="mx-1 h-0.5 w-4" [class]="dot === 'done' ? 'bg-green-600' : 'bg-zinc-200 dark:bg-zinc-800'"></span>
            }
          </li>
        }
      </ol>
      <section class="space-y-4 rounded-xl border border-zinc-200 p-6 dark:border-zinc-800" data-testid="setup-card" [attr.data-step]="step()">
        <h1 class="text-xl font-semibold" data-testid="setup-title">{{ current().title }}</h1>
        @switch (step()) {
          @case (1) {
            <p class="text-sm">Set limits while you are calm. Velbrook helps you stick to them on every protected device.</p>
          }
          @case (2) {
            <p class="text-sm">This small background service keeps protection working when this window is closed.</p>
            <p class="text-sm font-medium" data-testid="service-status" [class]="reachable() ? 'text-green-700 dark:text-green-600' : 'text-red-600 dark:text-red-500'">
              {{ reachable() ? 'Protection service is running.' : 'Protection service was not found. Install it, then check again.' }}</p>
            <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm disabled:opacity-50 dark:border-zinc-700"
                    data-testid="service-recheck" [disabled]="daemon.busy()" (click)="recheck()">Check again</button>
          }
          @case (3) {
            <p class="text-sm">Pick the broker you trade with. After sign-in, we bring you back here and read your closed trades automatically.</p>
            <app-brokers [setupMode]="true" />
          }
          @case (4) {
            <app-history-import-step (completed)="historyReady()" (skipped)="historyReady()" />
          }
          @case (5) {
            <app-what-we-learned-step [freshHistory]="refreshJourney()" (skipped)="planSkipped()" />
          }
          @case (6) {
            <app-protection-plan-step />
          }
          @case (7) {
            <p class="text-sm">Finish reviewing your plan in Rules. After you confirm it, we bring you back to the next step automatically.</p>
            <p class="text-sm font-medium" [class]="rulesArmed() ? 'text-green-700 dark:text-green-600' : 'text-zinc-500 dark:text-zinc-400'">{{ rulesArmed() ? 'Your rules are on.' : 'Waiting for confirmed rules.' }}</p>
          }
          @case (8) {
            <p class="text-sm">Optionally name an accountability partner. They're notified if the app goes silent mid-session — a gentle backstop, not surveillance. Add one below, or choose Next to skip.</p>
            <app-partners-section />
            <p class="text-xs text-zinc-500 dark:text-zinc-400">You can add one later from Accountability.</p>
          }
          @case (9) {
            <p class="text-sm">Your confirmed rules are live. Velbrook is ready to help you stick to your plan.</p>
            <dl class="space-y-1 text-sm" data-testid="setup-summary">
              <div class="flex justify-between"><dt>Protection service</dt><dd>{{ reachable() ? 'Running' : 'Not detected' }}</dd></div>
              <div class="flex justify-between"><dt>Broker</dt><dd>{{ connected() ? 'Connected' : 'Not connected' }}</dd></div>
              <div class="flex justify-between"><dt>Rules</dt><dd>{{ rulesArmed() ? 'On' : 'Not confirmed' }}</dd></div>
            </dl>
          }
        }
        <div class="flex justify-between gap-2 border-t border-zinc-200 pt-4 dark:border-zinc-800">
          <button type="button" class="rounded-lg border border-zinc-300 px-4 py-2 text-sm disabled:opacity-50 dark:border-zinc-700"
                  data-testid="setup-back" [disabled]="step() === 1" (click)="back()">Back</button>
          @if (offersNext()) {
            <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
                    data-testid="setup-next" [disabled]="!advance()" (click)="next()">Next</button>
          }
          @if (step() === 9) {
            <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
                    data-testid="setup-finish" [disabled]="!rulesArmed()" (click)="finish()">Go to dashboard</button>
          }
        </div>
      </section>
    </div>
  `,
})
export class SetupComponent {
  protected readonly daemon = inject(DaemonService);
  private readonly progress = inject(OnboardingProgressService);
  private readonly plans = inject(ProtectionPlanService);
  private readonly cloud = inject(CloudRulesService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);

  readonly step = signal(1);
  readonly current = computed(() => ONBOARDING_STEPS[this.step() - 1]);
  readonly reachable = computed(() => this.daemon.reachable() === true);
  readonly connected = signal(false);
  readonly rulesArmed = signal(false);
  readonly refreshJourney = signal(false);
  readonly dots = computed(() => stepDots(this.step()));
  readonly offersNext = computed(() => STEPS_WITH_NEXT.includes(this.step()));
  readonly advance = computed(() =>
    canAdvance(this.step(), { importCompleted: this.plans.historyImport()?.status === 'completed', planLoaded: this.plans.plan() !== null }),
  );

  constructor() {
    this.daemon.startFeedPolling();
    void this.daemon.ping().catch(() => false);
    void this.open();
  }

  private async open(): Promise<void> {
    const [saved] = await Promise.all([this.progress.start().catch(() => null), this.refreshBrokerConnection(), this.refreshRules()]);
    if (!saved) return;
    if (rerunsJourney(saved)) this.refreshJourney.set(true);
    const entry = setupEntry(saved, {
      brokerConnectedReturn: this.route.snapshot.queryParamMap.get('brokerConnected') === '1',
      connected: this.connected(),
      rulesArmed: this.rulesArmed(),
    });
    if (entry.kind === 'broker-connected') {
      await this.router.navigate(['/app/setup'], { replaceUrl: true });
      this.refreshJourney.set(true);
      this.plans.plan.set(null);
      await this.goTo(4);
      void this.plans.startHistoryImport().catch(() => null);
    } else if (entry.kind === 'go-to') {
      await this.goTo(entry.step);
    } else {
      this.step.set(entry.step);
    }
  }

  async refreshBrokerConnection(): Promise<void> {
    const [device, cloud] = await Promise.all([this.cloud.fetchDeviceConnections(), this.cloud.fetchConnections()]);
    this.connected.set((device?.length ?? 0) > 0 || (cloud ?? []).some((connection) => connection.connected));
  }

  async refreshRules(): Promise<void> {
    this.rulesArmed.set((await this.cloud.fetchDeviceRules())?.active === true);
  }

  /** Saves the step (steps before it count as done) and shows it; a failed save keeps the shown step. */
  async goTo(step: number): Promise<void> {
    try {
      await this.progress.setStep(step);
    } catch {
      return;
    }
    this.step.set(step);
  }

  async next(): Promise<void> {
    if (this.advance()) await this.goTo(Math.min(SETUP_STEPS, this.step() + 1));
  }

  async back(): Promise<void> {
    await this.goTo(Math.max(1, this.step() - 1));
  }

  async historyReady(): Promise<void> {
    if (this.step() === 4) await this.goTo(5);
  }

  /** Without a plan the rules are set by hand on the rules page, which step 7 waits for. */
  async planSkipped(): Promise<void> {
    if (this.step() !== 5) return;
    await this.goTo(7);
    if (this.step() === 7) await this.router.navigate(['/app/rules'], { queryParams: { returnTo: 'setup' } });
  }

  async finish(): Promise<void> {
    if (!this.rulesArmed()) return;
    await this.progress.complete().catch(() => null);
    await this.router.navigate(['/app/home']);
  }

  async recheck(): Promise<void> {
    await this.daemon.ping().catch(() => false);
  }
}
