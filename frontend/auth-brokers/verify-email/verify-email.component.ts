import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-verify-email', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class VerifyEmailComponent {}
