import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-insights', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class InsightsComponent {}
