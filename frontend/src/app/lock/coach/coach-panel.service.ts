import { Injectable, effect, inject, signal, untracked } from '@angular/core';
import { LockStateService } from '../lock-state.service';

/** The coach panel's open state; a lock that begins opens it, the end of a lock leaves it. */
@Injectable({ providedIn: 'root' })
export class CoachPanelService {
  readonly open = signal(false);

  constructor() {
    const lockState = inject(LockStateService);
    let wasLocked = false;
    effect(() => {
      const locked = lockState.anyLocked();
      if (locked && !wasLocked) untracked(() => this.open.set(true));
      wasLocked = locked;
    });
  }

  show(): void {
    this.open.set(true);
  }

  close(): void {
    this.open.set(false);
  }
}
