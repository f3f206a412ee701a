import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-broker-login', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class BrokerLoginComponent {}
