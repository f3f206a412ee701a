import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({ selector: 'app-journal', changeDetection: ChangeDetectionStrategy.OnPush, template: '' })
export class JournalComponent {}
