import type { Chart } from 'chart.js';

type ChartClass = typeof Chart;
let loading: Promise<ChartClass> | null = null;

/** The charting library, fetched on first use with only the parts the insights charts draw. */
export function loadChartLibrary(): Promise<ChartClass> {
  loading ??= import('chart.js').then((lib) => {
    lib.Chart.register(
      lib.LineController,
      lib.BarController,
      lib.DoughnutController,
      lib.ScatterController,
      lib.LineElement,
      lib.PointElement,
      lib.BarElement,
      lib.ArcElement,
      lib.CategoryScale,
      lib.LinearScale,
      lib.Filler,
      lib.Tooltip,
      lib.Legend,
    );
    return lib.Chart;
  });
  return loading;
}
