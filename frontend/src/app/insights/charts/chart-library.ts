import type { Chart } from 'chart.js';

type ChartClass = typeof Chart;
let loading: Promise<ChartClass> | null = null;

/** The charting library, fetched on first use. */
export function loadChartLibrary(): Promise<ChartClass> {
  loading ??= import('./chart-registry').then((registry) => registry.Chart);
  return loading;
}
