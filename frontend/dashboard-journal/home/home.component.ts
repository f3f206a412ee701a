import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-home', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class HomeComponent {}
