import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-brokers', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class BrokersComponent {}
