import { Injectable, signal } from '@angular/core';

export interface ConfirmRequest {
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  danger?: boolean;
}

/** A confirmation that any code can await; a newer request answers the waiting one "no". */
@Injectable({ providedIn: 'root' })
export class ConfirmDialogService {
  readonly current = signal<ConfirmRequest | null>(null);
  private waiting: ((answer: boolean) => void) | null = null;

  ask(request: ConfirmRequest): Promise<boolean> {
    this.settle(false);
    this.current.set(request);
    return new Promise<boolean>((resolve) => (this.waiting = resolve));
  }

  respond(answer: boolean): void {
    this.current.set(null);
    this.settle(answer);
  }

  private settle(answer: boolean): void {
    const resolve = this.waiting;
    this.waiting = null;
    resolve?.(answer);
  }
}
