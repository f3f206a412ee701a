import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-protection-share', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class ProtectionShareComponent {}
