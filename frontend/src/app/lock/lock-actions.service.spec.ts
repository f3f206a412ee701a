import { TestBed } from '@angular/core/testing';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthService } from '../core/session/auth.service';
import { CoachPanelService } from './coach/coach-panel.service';
import { ConfirmDialogService } from '../shared/confirm-dialog.service';
import { CLOUD_ONLY_ENGAGED, LOCAL_AND_CLOUD_FAILED, LOCK_NOT_ENGAGED, LockActions, accountDisplayName } from './lock-actions.service';
import { LockStateService } from './lock-state.service';

describe('LockActions', () => {
  const authPost = vi.fn();
  const refresh = vi.fn(async () => undefined);
  const show = vi.fn();
  let dialog: ConfirmDialogService;
  let actions: LockActions;

  beforeEach(() => {
    authPost.mockReset();
    refresh.mockClear();
    show.mockClear();
    TestBed.configureTestingModule({
      providers: [
        { provide: AuthService, useValue: { authPost } },
        { provide: LockStateService, useValue: { refresh } },
        { provide: CoachPanelService, useValue: { show } },
      ],
    });
    dialog = TestBed.inject(ConfirmDialogService);
    actions = TestBed.inject(LockActions);
  });

  const answer = async (yes: boolean) => {
    await vi.waitFor(() => expect(dialog.current()).not.toBeNull());
    dialog.respond(yes);
  };

  it.each<[string, (() => Promise<unknown>) | undefined, unknown, { error: string | null; posts: number }]>([
    ['local lock works: no cloud post', async () => ({}), null, { error: null, posts: 0 }],
    ['local lock fails, cloud post works', async () => Promise.reject(new Error('pipe')), {}, { error: CLOUD_ONLY_ENGAGED, posts: 1 }],
    ['local lock and cloud post fail', async () => Promise.reject(new Error('pipe')), null, { error: LOCAL_AND_CLOUD_FAILED, posts: 1 }],
    ['no local action, cloud post works', undefined, {}, { error: null, posts: 1 }],
    ['no local action, cloud post fails', undefined, null, { error: LOCK_NOT_ENGAGED, posts: 1 }],
  ])('group lock: %s', async (_name, localAction, postAnswer, expected) => {
    authPost.mockResolvedValue(postAnswer);
    const result = actions.blockGroup('Manual block from dashboard', localAction);
    await answer(true);
    await expect(result).resolves.toEqual({ engaged: true, error: expected.error });
    expect(authPost).toHaveBeenCalledTimes(expected.posts);
    if (expected.posts) {
      expect(authPost).toHaveBeenCalledWith('/lock', { durationMinutes: expect.any(Number), reason: 'Manual block from dashboard' });
    }
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(show).toHaveBeenCalledTimes(1);
  });

  it('does nothing when the user declines', async () => {
    const local = vi.fn(async () => undefined);
    const result = actions.blockGroup('Manual block from Connections', local);
    await answer(false);
    await expect(result).resolves.toEqual({ engaged: false, error: null });
    expect(local).not.toHaveBeenCalled();
    expect(refresh).not.toHaveBeenCalled();
  });

  it('joins a second press to the action in flight: one confirmation, one result', async () => {
    const ask = vi.spyOn(dialog, 'ask');
    authPost.mockResolvedValue({});
    const first = actions.blockGroup('r');
    const second = actions.blockGroup('r');
    expect(second).toBe(first);
    expect(actions.blocking()).toBe(true);
    await answer(true);
    await first;
    expect(ask).toHaveBeenCalledTimes(1);
    expect(actions.pendingCount()).toBe(0);
  });

  it('locks an independent account through its row and reports a failed post beside the engaged lock', async () => {
    authPost.mockResolvedValue(null);
    const result = actions.blockIndependent('row-9', 'Alpaca PA1');
    await vi.waitFor(() => expect(dialog.current()?.title).toBe('Lock Alpaca PA1?'));
    dialog.respond(true);
    await expect(result).resolves.toEqual({ engaged: true, error: LOCK_NOT_ENGAGED });
    expect(authPost).toHaveBeenCalledWith('/connections/row-9/block', {});
  });

  it.each([
    [{ displayName: '  ', name: ' 12345 ' }, '12345'],
    [{ displayName: ' Main ', name: 'x' }, 'Main'],
    [{}, ''],
  ])('accountDisplayName(%j) is %j', (account, expected) => {
    expect(accountDisplayName(account)).toBe(expected);
  });
});
