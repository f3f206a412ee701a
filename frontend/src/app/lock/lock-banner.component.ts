import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { LockStateService } from './lock-state.service';
import { AlertComponent } from '../shared/alert.component';
import { customerLockReason } from './lock-reason';
import { lockedTitle, shortTime } from './lock-texts';

/** Names what is locked and until when, above every signed-in screen; announces a release by support. */
@Component({
  selector: 'app-lock-banner',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [AlertComponent],
  template: `
    @if (lockState.adminReleaseNotice(); as notice) {
      <app-alert variant="success" title="Protection released" [message]="'Support unlocked ' + notice.scope + '.'"
                 testId="admin-release-banner" containerClass="mb-3" />
    }
    @if (lockState.anyLocked()) {
      <!-- Stuck to the very top of the scrolling content, with the page surface over the padding strip
           above it, so nothing scrolls by visibly above the banner. -->
      <div class="sticky -top-4 z-20 -mt-4 mb-3 bg-[var(--vbk-surface)] pt-4 lg:-top-6 lg:-mt-6 lg:pt-6">
        <app-alert variant="error" [title]="title()" testId="lock-banner">
          <p class="mt-1 text-sm" data-testid="lock-banner-rule">{{ rule() }}</p>
          <div class="flex items-center gap-3 text-sm">
            <span class="min-w-0 flex-1 truncate" [title]="labels()" data-testid="lock-banner-labels">{{ labels() }}</span>
            @if (release(); as time) {
              <span class="shrink-0 font-medium" data-testid="lock-banner-release">Releases {{ time }}</span>
            }
          </div>
        </app-alert>
      </div>
    }
  `,
})
export class LockBannerComponent {
  protected readonly lockState = inject(LockStateService);
  protected readonly title = computed(() => lockedTitle(this.lockState.lockedCount()));
  protected readonly labels = computed(() => this.lockState.lockedLabels().join(' · '));
  protected readonly rule = computed(() => customerLockReason(this.lockState.groupReason()));
  protected readonly release = computed(() => {
    const until = this.lockState.earliestUntil();
    return until ? shortTime(until) : null;
  });
}
