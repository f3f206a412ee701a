import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-reset-password', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class ResetPasswordComponent {}
