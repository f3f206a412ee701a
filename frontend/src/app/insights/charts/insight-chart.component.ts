import { ChangeDetectionStrategy, Component, DestroyRef, ElementRef, effect, inject, input, viewChild } from '@angular/core';
import type { Chart } from 'chart.js';
import { Logger } from '../../core/logging/logger';
import { loadChartLibrary } from './chart-library';
import { ChartSpec } from './chart-style';

/** Draws one insights chart; the library loads on first use and the chart is redrawn when its spec changes. */
@Component({
  selector: 'app-insight-chart',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'block' },
  template: `
    <div class="relative w-full" [style.height.px]="spec().height">
      <canvas #canvas role="img" [attr.aria-label]="label()"></canvas>
    </div>
  `,
})
export class InsightChartComponent {
  readonly spec = input.required<ChartSpec>();
  readonly label = input('');
  private readonly canvas = viewChild.required<ElementRef<HTMLCanvasElement>>('canvas');
  private chart: Chart | null = null;
  private destroyed = false;

  constructor() {
    effect(() => {
      const config = this.spec().config;
      const canvas = this.canvas().nativeElement;
      loadChartLibrary()
        .then((ChartClass) => {
          if (this.destroyed) return;
          this.chart?.destroy();
          this.chart = new ChartClass(canvas, config);
        })
        .catch((failure) => Logger.warn('[Insights] chart failed:', failure));
    });
    inject(DestroyRef).onDestroy(() => {
      this.destroyed = true;
      this.chart?.destroy();
    });
  }
}
