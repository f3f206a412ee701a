import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-rules', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class RulesComponent {
  /** Whether the screen may be left; nothing is edited here yet, so there is nothing to lose. */
  canLeaveRules(): boolean | Promise<boolean> {
    return true;
  }
}
