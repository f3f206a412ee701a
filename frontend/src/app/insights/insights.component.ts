import { ChangeDetectionStrategy, Component, OnInit, computed, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { ProtectionReportComponent } from './report/protection-report.component';
import { DisciplineCalendarComponent } from './calendar/discipline-calendar.component';
import { InsightScopeComponent } from './insight-scope.component';
import { INSIGHTS_NOT_LOADED, InsightsPageState } from './insights-page.state';
import { PillarCardsComponent } from './overview/pillar-cards.component';
import { ProcessSummaryComponent } from './overview/process-summary.component';
import { RhythmCardsComponent } from './overview/rhythm-cards.component';
import { ScoreHeroComponent } from './overview/score-hero.component';
import { SessionBarsComponent } from './overview/session-bars.component';
import { BehaviorPatternsComponent } from './patterns/behavior-patterns.component';
import { CostLedgerComponent } from './patterns/cost-ledger.component';
import { LossReactionComponent } from './patterns/loss-reaction.component';
import { RuleLabComponent } from './rule-lab/rule-lab.component';

export const INSIGHT_TABS = [
  { id: 'overview', label: 'Overview' },
  { id: 'patterns', label: 'Patterns' },
  { id: 'calendar', label: 'Calendar' },
  { id: 'rule-lab', label: 'Rule Lab' },
  { id: 'reports', label: 'My month' },
] as const;
export type InsightTab = (typeof INSIGHT_TABS)[number]['id'];
/** The tabs drawn from the analyses; Rule Lab and My month read their own. */
const ANALYSIS_TABS: readonly InsightTab[] = ['overview', 'patterns', 'calendar'];

/** The tab a `tab` query value opens; anything else opens Overview. */
export function tabFromQuery(value: string | null | undefined): InsightTab {
  return INSIGHT_TABS.find((tab) => tab.id === value)?.id ?? 'overview';
}

/** "Thursday, 17 Dec 2026". */
export function headerDate(date: Date): string {
  const part = (options: Intl.DateTimeFormatOptions) => date.toLocaleDateString('en-US', options);
  return `${part({ weekday: 'long' })}, ${part({ day: 'numeric' })} ${part({ month: 'short' })} ${part({ year: 'numeric' })}`;
}

/** The trader's discipline coach: one score, one next best action and five tabs of evidence. */
@Component({
  selector: 'app-insights',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [InsightsPageState],
  imports: [
    InsightScopeComponent,
    ScoreHeroComponent,
    ProcessSummaryComponent,
    PillarCardsComponent,
    RhythmCardsComponent,
    SessionBarsComponent,
    BehaviorPatternsComponent,
    LossReactionComponent,
    CostLedgerComponent,
    DisciplineCalendarComponent,
    RuleLabComponent,
    ProtectionReportComponent,
  ],
  template: `
    <div class="space-y-5">
      <header class="flex flex-wrap items-start justify-between gap-3">
        <div>
          <p class="text-xs text-zinc-500 dark:text-zinc-400" data-testid="insights-date">{{ dateLine }}</p>
          <h1 class="text-2xl font-semibold">Insights</h1>
          <p class="text-sm text-zinc-500 dark:text-zinc-400">Your discipline coach — one clear action, backed by your behavior.</p>
        </div>
        <button type="button" class="rounded-lg bg-orange-700 px-4 py-2 text-sm font-medium text-white disabled:opacity-60"
                data-testid="analyze-now" [disabled]="state.generating()" (click)="state.generateDaily()">
          {{ state.generating() ? 'Analyzing…' : 'Analyze now' }}
        </button>
      </header>

      <!-- Unread insights name no sources: the scope and its freshness warning wait for an answer. -->
      @if (!state.loadFailed()) {
        <app-insight-scope [sources]="state.sources()" [scope]="state.scope()" [freshness]="state.freshness()"
                           (selection)="state.selectScope($event)" />
      }

      @if (state.genError(); as error) {
        <p class="rounded-xl border border-red-300 bg-red-50 p-3 text-sm text-red-800 dark:border-red-800 dark:bg-red-950 dark:text-red-100"
           role="alert" data-testid="analyze-error">{{ error }}</p>
      }
      @if (state.showEmptyState()) {
        <p class="rounded-xl border border-zinc-200 p-4 text-sm text-zinc-600 dark:border-zinc-800 dark:text-zinc-300" data-testid="insights-empty">
          Nothing to analyze yet — your coach fills in as the protection service syncs your sessions and fills.</p>
      }

      <!-- Analyses that could not be read are no empty account: the failure takes the place of all they feed. -->
      @if (!state.loadFailed()) {
        <app-score-hero [score]="state.score()" [delta]="state.scoreDelta()" [verdict]="state.verdict()" [series]="state.sessions()"
                        [focusTitle]="state.focus().title" [actionLabel]="state.focus().action" [actionRule]="state.focus().rule"
                        (arm)="armRule($event)" (viewPatterns)="activeTab.set('patterns')" />
      }

      <nav class="flex flex-wrap gap-1 border-b border-zinc-200 dark:border-zinc-800" role="tablist" aria-label="Insights sections">
        @for (tab of tabs; track tab.id) {
          <button type="button" role="tab" [attr.aria-selected]="activeTab() === tab.id" [attr.data-testid]="'tab-' + tab.id"
                  class="-mb-px inline-flex items-center gap-1.5 border-b-2 px-3 py-2 text-sm"
                  [class]="activeTab() === tab.id ? 'border-orange-500 font-medium text-orange-700 dark:text-orange-500' : 'border-transparent text-zinc-500 dark:text-zinc-400'"
                  (click)="activeTab.set(tab.id)">
            {{ tab.label }}
            @if (tab.id === 'patterns' && state.patternCount() > 0) {
              <span class="rounded-full bg-red-500 px-1.5 text-xs font-semibold text-white" data-testid="pattern-badge">{{ state.patternCount() }}</span>
            }
          </button>
        }
      </nav>

      <div role="tabpanel" [attr.data-testid]="'panel-' + activeTab()">
        @switch (shownTab()) {
          @case ('not-loaded') {
            <div class="flex flex-wrap items-center gap-3 rounded-xl border border-red-300 bg-red-50 p-3 text-sm text-red-800 dark:border-red-800 dark:bg-red-950 dark:text-red-100"
                 role="alert" data-testid="insights-load-failed">
              <p>{{ notLoaded }}</p>
              <button type="button" class="rounded-lg border border-red-300 bg-white px-3 py-1.5 text-zinc-900 dark:border-red-800 dark:bg-zinc-900 dark:text-zinc-100"
                      data-testid="insights-retry" (click)="state.start()">Try again</button>
            </div>
          }
          @case ('overview') {
            <div class="space-y-5">
              <app-process-summary [metrics]="state.m()" [lossReaction]="state.lossReaction()" [rulesScore]="state.rulesScore()" />
              <app-pillar-cards [pillars]="state.pillars()" />
              <div class="grid gap-4 rounded-xl border border-zinc-200 p-4 lg:grid-cols-3 dark:border-zinc-800">
                <app-rhythm-cards [days]="state.m()?.days ?? []" [windowDays]="state.m()?.windowDays ?? 14" />
                <app-session-bars [sessions]="state.sessions()" />
              </div>
            </div>
          }
          @case ('patterns') {
            <div class="space-y-5">
              <app-behavior-patterns [patterns]="state.patterns()" (acknowledge)="state.acknowledgePattern($event)" />
              <app-loss-reaction [r]="state.lossReaction()" (arm)="armRule($event)" />
              <app-cost-ledger [report]="state.report()" (arm)="armRule($event)" />
            </div>
          }
          @case ('calendar') {
            <app-discipline-calendar [days]="state.m()?.days ?? []" />
          }
          @case ('rule-lab') {
            <app-rule-lab />
          }
          @case ('reports') {
            @defer {
              <app-protection-report />
            }
          }
        }
      </div>
    </div>
  `,
})
export class InsightsComponent implements OnInit {
  protected readonly state = inject(InsightsPageState);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);

  protected readonly tabs = INSIGHT_TABS;
  protected readonly notLoaded = INSIGHTS_NOT_LOADED;
  protected readonly activeTab = signal<InsightTab>('overview');
  /** A tab drawn from analyses that could not be read shows that failure in their place. */
  protected readonly shownTab = computed(() =>
    this.state.loadFailed() && ANALYSIS_TABS.includes(this.activeTab()) ? 'not-loaded' : this.activeTab(),
  );
  protected readonly dateLine = headerDate(this.state.now);

  ngOnInit(): void {
    this.activeTab.set(tabFromQuery(this.route.snapshot.queryParamMap.get('tab')));
    this.state.start();
  }

  armRule(ruleId: string): void {
    if (ruleId) void this.router.navigate(['/app/rules'], { queryParams: { arm: ruleId } });
  }
}
