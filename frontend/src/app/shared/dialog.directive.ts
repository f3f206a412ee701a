import { Directive, ElementRef, OnDestroy, afterNextRender, inject, input, output } from '@angular/core';

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])';

/**
 * Makes its element a dialog: named for assistive technology, taking the focus as it opens
 * (unless `takeFocus` is false), closed by Escape where the dialog listens to `dismissed`, and
 * giving focus back to where it was when the dialog ends with the focus inside it. A modal dialog
 * holds the keyboard (Tab and Shift+Tab go round inside it) and makes everything else on the page
 * inert, so nothing behind it takes focus or clicks; Tab leaves a non-modal one like any part of
 * the page. Inside, a control marked `data-autofocus` takes the first focus while it can, else the
 * first control.
 */
@Directive({
  selector: '[appDialog]',
  host: {
    role: 'dialog',
    tabindex: '-1',
    '[attr.aria-modal]': 'modal() ? "true" : null',
    '[attr.aria-label]': 'label() || null',
    '(keydown)': 'onKeydown($event)',
  },
})
export class DialogDirective implements OnDestroy {
  /** The dialog's name; leave empty where `aria-labelledby` names it. */
  readonly label = input('', { alias: 'appDialog' });
  readonly modal = input(true);
  /** False for a dialog that opened by itself rather than at the user's asking: the focus stays where the user is. */
  readonly takeFocus = input(true);
  readonly dismissed = output<void>();

  private readonly element: HTMLElement = inject(ElementRef).nativeElement;
  private readonly opener = document.activeElement;
  private readonly madeInert: HTMLElement[] = [];

  constructor() {
    afterNextRender(() => {
      if (this.modal()) this.shutOutTheRest();
      if (!this.takeFocus()) return;
      const marked = this.controls().find((control) => control.hasAttribute('data-autofocus'));
      (marked ?? this.controls()[0] ?? this.element).focus();
    });
  }

  ngOnDestroy(): void {
    for (const element of this.madeInert) element.inert = false;
    // Focus the user has taken elsewhere stays there.
    if (!this.modal() && !this.element.contains(document.activeElement)) return;
    const back = this.opener instanceof HTMLElement && this.opener.isConnected && this.opener !== document.body ? this.opener : null;
    // An opener that went away (a screen changed under the dialog) leaves the page's content area.
    (back ?? document.querySelector<HTMLElement>('main'))?.focus();
  }

  protected onKeydown(event: KeyboardEvent): void {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      this.dismissed.emit();
    } else if (event.key === 'Tab' && this.modal()) {
      this.keepTabInside(event);
    }
  }

  private keepTabInside(event: KeyboardEvent): void {
    const controls = this.controls();
    const active = document.activeElement;
    const first = controls[0];
    const last = controls.at(-1);
    if (!first || !last) {
      event.preventDefault();
      this.element.focus();
    } else if (event.shiftKey && (active === first || active === this.element || !this.element.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !this.element.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  }

  /** The dialog's controls that take focus now, in document order. */
  private controls(): HTMLElement[] {
    return [...this.element.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
      (control) => !control.matches(':disabled') && !control.closest('[inert]') && control.getClientRects().length > 0,
    );
  }

  /** Everything beside the dialog's branch of the page, at every level up to the body, stops reacting. */
  private shutOutTheRest(): void {
    for (let branch: HTMLElement = this.element; branch.parentElement && branch !== document.body; branch = branch.parentElement) {
      for (const sibling of branch.parentElement.children) {
        if (sibling === branch || !(sibling instanceof HTMLElement) || sibling.inert) continue;
        sibling.inert = true;
        this.madeInert.push(sibling);
      }
    }
  }
}
