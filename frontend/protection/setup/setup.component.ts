import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-setup', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class SetupComponent {}
