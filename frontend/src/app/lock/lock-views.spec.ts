import { signal } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LockStateService } from './lock-state.service';
import { CoachPanelService } from './coach/coach-panel.service';
import { CoachSidebarComponent, COACH_PATH, COACH_UNREACHABLE } from './coach/coach-sidebar.component';
import { DaemonService } from '../core/daemon/daemon.service';
import { AuthService } from '../core/session/auth.service';
import { APPEAL_FAILURE_REPLY } from './lock-texts';
import { APPEAL_PATH, LockViewComponent } from './lock-view.component';

/** A promise whose settlement the test decides. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

describe('lock views', () => {
  const anyLocked = signal(false);
  const totalLockout = signal(false);
  const authGet = vi.fn();
  const authPost = vi.fn();
  const getStatus = vi.fn();

  beforeEach(() => {
    anyLocked.set(false);
    totalLockout.set(false);
    authGet.mockReset().mockResolvedValue(null);
    authPost.mockReset().mockResolvedValue(null);
    getStatus.mockReset().mockResolvedValue({});
    TestBed.configureTestingModule({
      providers: [
        {
          provide: LockStateService,
          useValue: {
            anyLocked,
            totalLockout,
            partialLockout: signal(false),
            groupReason: signal(null),
            lockedLabels: signal([]),
            earliestUntil: signal(null),
          },
        },
        { provide: AuthService, useValue: { authGet, authPost } },
        { provide: DaemonService, useValue: { status: signal(null), getStatus } },
      ],
    });
  });
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.useRealTimers();
  });

  const text = (fixture: ComponentFixture<unknown>, id: string) =>
    (fixture.nativeElement as HTMLElement).querySelector(`[data-testid="${id}"]`)?.textContent?.trim() ?? null;

  describe('coach sidebar', () => {
    let wide = true;
    beforeEach(() => {
      wide = true;
      vi.stubGlobal('matchMedia', () => ({ matches: wide }));
    });
    afterEach(() => vi.unstubAllGlobals());

    it('stays a button when a lock begins in a window with no room beside the page, and opens at the trader\'s asking', async () => {
      wide = false;
      authPost.mockResolvedValue({ data: { reply: 'Breathe.' } });
      const fixture = TestBed.createComponent(CoachSidebarComponent);
      anyLocked.set(true);
      await fixture.whenStable();
      expect(text(fixture, 'coach-panel')).toBeNull();
      expect(authPost).not.toHaveBeenCalled();
      (fixture.nativeElement.querySelector('[data-testid="coach-button"]') as HTMLButtonElement).click();
      await fixture.whenStable();
      expect(fixture.nativeElement.querySelector('[data-testid="coach-panel"]')).not.toBeNull();
      expect(TestBed.inject(CoachPanelService).openedByTrader()).toBe(true);
    });

    it('greets once when a lock opens the panel, keeps the conversation across locks', async () => {
      authPost.mockResolvedValue({ data: { reply: 'Breathe.' } });
      const fixture = TestBed.createComponent(CoachSidebarComponent);
      const coach = fixture.componentInstance;
      anyLocked.set(true);
      await fixture.whenStable();
      await vi.waitFor(() => expect(coach.messages()).toEqual([{ role: 'assistant', content: 'Breathe.' }]));
      expect(authPost.mock.calls).toEqual([[COACH_PATH, { messages: [] }]]);

      (fixture.nativeElement.querySelector('[data-testid="coach-close"]') as HTMLButtonElement).click();
      await fixture.whenStable();
      (fixture.nativeElement.querySelector('[data-testid="coach-button"]') as HTMLButtonElement).click();
      await fixture.whenStable();
      expect(authPost).toHaveBeenCalledTimes(1);

      anyLocked.set(false);
      await fixture.whenStable();
      expect(text(fixture, 'coach-panel')).toBeNull();
      expect(text(fixture, 'coach-button')).toBeNull();
      anyLocked.set(true);
      await fixture.whenStable();
      expect(coach.messages()).toHaveLength(1);
    });

    it('ignores send while a reply is pending, and keeps a failed message for the next send', async () => {
      const fixture = TestBed.createComponent(CoachSidebarComponent);
      const coach = fixture.componentInstance;
      const pending = deferred<unknown>();
      authPost.mockReturnValueOnce(pending.promise);
      anyLocked.set(true);
      await fixture.whenStable();
      coach.input.set('hello');
      await coach.send();
      expect(authPost).toHaveBeenCalledTimes(1);
      expect(coach.input()).toBe('hello');

      pending.resolve(null);
      await vi.waitFor(() => expect(coach.busy()).toBe(false));
      expect(coach.error()).toBe(COACH_UNREACHABLE);
      authPost.mockResolvedValueOnce({ data: { reply: 'Go on.' } });
      await coach.send();
      expect(authPost.mock.lastCall).toEqual([COACH_PATH, { messages: [{ role: 'user', content: 'hello' }] }]);
      expect(coach.error()).toBeNull();
    });
  });

  describe('unlock appeal', () => {
    it('loads the history within a second of a total lockout and resets when the lock ends', async () => {
      vi.useFakeTimers();
      authGet.mockResolvedValue({ data: { messages: [{ role: 'user', content: 'please' }], grantsRemaining: 1, supportPhone: '555' } });
      const fixture = TestBed.createComponent(LockViewComponent);
      const appeal = fixture.componentInstance;
      totalLockout.set(true);
      await vi.advanceTimersByTimeAsync(1000);
      fixture.detectChanges();
      expect(authGet).toHaveBeenCalledWith(APPEAL_PATH);
      expect(text(fixture, 'appeal-grants')).toBe('1 early unlock remaining — ever. Spend them wisely.');
      expect(text(fixture, 'appeal-support')).toBe('Genuine emergency? Call customer care at 555.');

      appeal.continueToApp();
      fixture.detectChanges();
      expect(text(fixture, 'lock-view')).toBeNull();

      totalLockout.set(false);
      await vi.advanceTimersByTimeAsync(1000);
      totalLockout.set(true);
      await vi.advanceTimersByTimeAsync(1000);
      fixture.detectChanges();
      expect(appeal.visible()).toBe(true);
      expect(authGet).toHaveBeenCalledTimes(2);
    });

    it('adds the fixed reply when the appeal fails and asks the service at once after an unlock', async () => {
      const fixture = TestBed.createComponent(LockViewComponent);
      const appeal = fixture.componentInstance;
      totalLockout.set(true);
      appeal.draft.set('  let me trade  ');
      await appeal.send();
      expect(authPost.mock.calls[0][0]).toBe(APPEAL_PATH);
      expect(authPost.mock.calls[0][1]).toMatchObject({ message: 'let me trade' });
      expect(appeal.messages().map((message) => message.content)).toEqual(['let me trade', APPEAL_FAILURE_REPLY]);
      expect(appeal.draft()).toBe('');
      expect(appeal.visible()).toBe(true);

      authPost.mockResolvedValue({ data: { reply: 'Granted.', grantsRemaining: 0, supportPhone: null, unlocked: true } });
      appeal.draft.set('really');
      const shiftEnter = new KeyboardEvent('keydown', { key: 'Enter', shiftKey: true, cancelable: true });
      appeal.onKeydown(shiftEnter);
      expect(shiftEnter.defaultPrevented).toBe(true);
      expect(authPost).toHaveBeenCalledTimes(1);
      appeal.onKeydown(new KeyboardEvent('keydown', { key: 'Enter' }));
      await vi.waitFor(() => expect(appeal.thinking()).toBe(false));
      expect(appeal.grantsRemaining()).toBe(0);
      expect(getStatus).toHaveBeenCalledWith(true);
      const ids = authPost.mock.calls.map(([, body]) => body.requestId);
      expect(new Set(ids).size).toBe(2);
    });
  });
});
