import { ChangeDetectionStrategy, Component, computed, input, signal } from '@angular/core';
import { BrokerCatalogueEntry, brokerColor, brokerInitials } from '../shared/broker-catalogue';

/**
 * A broker's logo from assets/brokers; when the image is missing or fails to load, a square
 * with the broker's initials on the broker's own colour stands in for the rest of the page's life.
 */
@Component({
  selector: 'app-broker-logo',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'inline-flex shrink-0' },
  template: `
    @if (broker().logo && !failed()) {
      <img [src]="'assets/brokers/' + broker().logo" [alt]="broker().name" [style.width.px]="size()" [style.height.px]="size()"
           class="rounded-md object-contain" (error)="failed.set(true)" />
    } @else {
      <span data-testid="broker-initials" class="flex items-center justify-center rounded-md font-semibold text-white"
            [style.width.px]="size()" [style.height.px]="size()" [style.font-size.px]="size() * 0.4"
            [style.background-color]="color()">{{ initials() }}</span>
    }
  `,
})
export class BrokerLogoComponent {
  readonly broker = input.required<BrokerCatalogueEntry>();
  readonly size = input(32);
  protected readonly failed = signal(false);
  protected readonly initials = computed(() => brokerInitials(this.broker().name));
  protected readonly color = computed(() => brokerColor(this.broker().id));
}
