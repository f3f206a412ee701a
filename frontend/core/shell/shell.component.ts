import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { RouterOutlet } from '@angular/router';
import { DaemonService } from '../daemon/daemon.service';
import { ConfirmHostComponent } from '../shared/confirm-host.component';
import { LockStateService } from '../../protection/lock/lock-state.service';

/** Frame of the signed-in screens; from here on the service and the cloud lock state are followed. */
@Component({
  selector: 'app-shell',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet, ConfirmHostComponent],
  template: `<router-outlet /><app-confirm-host />`,
})
export class ShellComponent {
  constructor() {
    inject(DaemonService).startFeedPolling();
    inject(LockStateService);
  }
}
