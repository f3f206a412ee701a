import { TestBed } from '@angular/core/testing';
import { beforeEach, describe, expect, it } from 'vitest';
import { ConfirmDialogService } from './confirm-dialog.service';
import { readUserItem, writeUserItem } from './user-storage';

describe('ConfirmDialogService', () => {
  it('answers a replaced request "no" and resolves only the shown one', async () => {
    const dialog = TestBed.inject(ConfirmDialogService);
    const first = dialog.ask({ title: 'One', message: '' });
    const second = dialog.ask({ title: 'Two', message: '' });
    await expect(first).resolves.toBe(false);
    expect(dialog.current()?.title).toBe('Two');
    dialog.respond(true);
    await expect(second).resolves.toBe(true);
    expect(dialog.current()).toBeNull();
    dialog.respond(true);
  });
});

describe('per-user storage', () => {
  beforeEach(() => localStorage.clear());

  it('moves a bare value to the first user who reads it', () => {
    localStorage.setItem('velbrook-rules-v1', 'old');
    expect(readUserItem('velbrook-rules-v1', '42')).toBe('old');
    expect(localStorage.getItem('velbrook-rules-v1:42')).toBe('old');
    expect(localStorage.getItem('velbrook-rules-v1')).toBeNull();
    expect(readUserItem('velbrook-rules-v1', '43')).toBeNull();
  });

  it('reads and writes the bare key without a user, migrating nothing', () => {
    writeUserItem('k', '', 'v');
    expect(localStorage.getItem('k')).toBe('v');
    expect(readUserItem('k', '')).toBe('v');
    expect(localStorage.getItem('k')).toBe('v');
  });

  it('prefers the user key over the bare one', () => {
    writeUserItem('k', '7', 'mine');
    localStorage.setItem('k', 'bare');
    expect(readUserItem('k', '7')).toBe('mine');
    expect(localStorage.getItem('k')).toBe('bare');
  });
});
