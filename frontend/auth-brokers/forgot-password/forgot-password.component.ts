import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-forgot-password', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class ForgotPasswordComponent {}
