import { Injectable, effect, inject, signal, untracked } from '@angular/core';
import { LockStateService } from '../lock-state.service';

/** A window at least this wide has room for the panel beside a page of readable width (the shell makes that room). */
export const ROOM_BESIDE_PAGE = '(min-width: 1280px)';

/**
 * The coach panel's open state. A lock that begins opens it where it fits beside the page, without
 * taking the focus; in a narrower window it stays the button, since it could only lie over the
 * page. The end of a lock leaves it.
 */
@Injectable({ providedIn: 'root' })
export class CoachPanelService {
  readonly open = signal(false);
  /** Whether the trader opened it, and so wants the focus in it. */
  readonly openedByTrader = signal(false);

  constructor() {
    const lockState = inject(LockStateService);
    let wasLocked = false;
    effect(() => {
      const locked = lockState.anyLocked();
      if (locked && !wasLocked && window.matchMedia(ROOM_BESIDE_PAGE).matches) {
        untracked(() => {
          this.openedByTrader.set(false);
          this.open.set(true);
        });
      }
      wasLocked = locked;
    });
  }

  show(): void {
    this.openedByTrader.set(true);
    this.open.set(true);
  }

  close(): void {
    this.open.set(false);
  }
}
