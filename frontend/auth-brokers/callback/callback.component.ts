import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-callback', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class CallbackComponent {}
