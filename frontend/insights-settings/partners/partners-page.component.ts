import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-partners-page', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class PartnersPageComponent {}
