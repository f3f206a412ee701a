import type { ChartConfiguration, ChartOptions, Plugin, ScriptableContext, TooltipItem } from 'chart.js';
import { roundHalfUp, scoreBand } from '../discipline-score';
import { Reentry, WaitBucket } from '../insights-records';

/** What a chart host draws: its height in pixels and the chart's configuration. */
export interface ChartSpec {
  height: number;
  config: ChartConfiguration;
}

export const PALETTE = { brand: '#f97316', success: '#16a34a', error: '#dc2626', warning: '#f59e0b', muted: '#9ca3af' };
const BAND_COLOR = { solid: PALETTE.success, shaky: PALETTE.warning, weak: PALETTE.error };

/** The page is in its dark look when the root carries the class "dark"; read when options are computed. */
export function pageIsDark(): boolean {
  return typeof document !== 'undefined' && document.documentElement.classList.contains('dark');
}

const gridColor = (dark: boolean) => (dark ? '#3f3f46' : '#e4e4e7');
const axis = (dark: boolean) => ({ grid: { color: gridColor(dark) }, border: { dash: [4], display: false } });
const percentAxis = (dark: boolean) => ({ ...axis(dark), min: 0, max: 100, ticks: { stepSize: 25 } });
const signed = (value: number) => `${value > 0 ? '+' : ''}${roundHalfUp(value)}`;

/** Options every insights chart shares. */
export function baseChartOptions(dark: boolean): ChartOptions {
  return {
    responsive: true,
    maintainAspectRatio: false,
    animation: { duration: 450 },
    color: PALETTE.muted,
    font: { family: 'Inter, system-ui, sans-serif' },
    layout: { padding: { left: 8, right: 8 } },
    plugins: {
      legend: { display: false },
      tooltip: {
        backgroundColor: dark ? '#f4f4f5' : '#18181b',
        titleColor: dark ? '#18181b' : '#f4f4f5',
        bodyColor: dark ? '#18181b' : '#f4f4f5',
      },
    },
  } as ChartOptions;
}

function withBase<T extends ChartConfiguration>(dark: boolean, config: T): T {
  const base = baseChartOptions(dark) as Record<string, unknown>;
  const own = (config.options ?? {}) as Record<string, unknown>;
  const plugins = { ...(base['plugins'] as object), ...(own['plugins'] as object) };
  return { ...config, options: { ...base, ...own, plugins } };
}

function trendFill(context: ScriptableContext<'line'>): CanvasGradient | string {
  const { ctx, chartArea } = context.chart;
  if (!chartArea) return 'transparent';
  const gradient = ctx.createLinearGradient(0, chartArea.top, 0, chartArea.bottom);
  gradient.addColorStop(0, 'rgba(249, 115, 22, 0.28)');
  gradient.addColorStop(1, 'rgba(249, 115, 22, 0)');
  return gradient;
}

export function scoreTrendChart(labels: string[], scores: number[], dark = pageIsDark()): ChartSpec {
  return {
    height: 190,
    config: withBase(dark, {
      type: 'line',
      data: {
        labels,
        datasets: [
          {
            label: 'Discipline score',
            data: scores,
            borderColor: PALETTE.brand,
            borderWidth: 2.5,
            borderCapStyle: 'round',
            tension: 0.4,
            fill: true,
            backgroundColor: trendFill,
            pointRadius: 0,
            pointHoverRadius: 5,
          },
        ],
      },
      options: {
        scales: {
          x: { grid: { display: false }, border: { display: false }, ticks: { font: { size: 11 } } },
          y: percentAxis(dark),
        },
      },
    }),
  };
}

export function sessionScoreChart(points: Array<{ label: string; score: number }>, dark = pageIsDark()): ChartSpec {
  return {
    height: 220,
    config: withBase(dark, {
      type: 'bar',
      data: {
        labels: points.map((point) => point.label),
        datasets: [
          {
            label: 'Score',
            data: points.map((point) => point.score),
            backgroundColor: points.map((point) => BAND_COLOR[scoreBand(point.score)]),
            barPercentage: 0.6,
            borderRadius: 4,
          },
        ],
      },
      options: {
        scales: { x: { ...axis(dark), ticks: { font: { size: 10 } } }, y: percentAxis(dark) },
        plugins: { tooltip: { callbacks: { label: (item: TooltipItem<'bar'>) => `score ${item.parsed.y}` } } },
      },
    }),
  };
}

/** Writes the gauge's value in the hollow centre. */
const centreText = (text: string): Plugin<'doughnut'> => ({
  id: 'centreText',
  afterDraw(chart) {
    const { ctx, chartArea } = chart;
    ctx.save();
    ctx.font = 'bold 26px Inter, system-ui, sans-serif';
    ctx.fillStyle = PALETTE.success;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(text, (chartArea.left + chartArea.right) / 2, (chartArea.top + chartArea.bottom) / 2);
    ctx.restore();
  },
});

export function cleanShareChart(percent: number, dark = pageIsDark()): ChartSpec {
  const shown = Math.max(0, Math.min(100, percent));
  return {
    height: 210,
    config: withBase(dark, {
      type: 'doughnut',
      data: {
        labels: ['No stop', ''],
        datasets: [{ data: [shown, 100 - shown], backgroundColor: [PALETTE.success, gridColor(dark)], borderWidth: 0 }],
      },
      options: { cutout: '60%', plugins: { tooltip: { enabled: false } } },
      plugins: [centreText(`${roundHalfUp(percent)}%`)],
    }),
  };
}

export function weekdayStackChart(
  weekdays: readonly string[],
  rows: ReadonlyArray<{ clean: number; blocked: number; breach: number }>,
  dark = pageIsDark(),
): ChartSpec {
  const series = (label: string, key: 'clean' | 'blocked' | 'breach', color: string) => ({
    label,
    data: rows.map((row) => row[key]),
    backgroundColor: color,
    barPercentage: 0.55,
    borderRadius: 3,
  });
  return {
    height: 210,
    config: withBase(dark, {
      type: 'bar',
      data: {
        labels: [...weekdays],
        datasets: [
          series('No stop', 'clean', PALETTE.success),
          series('I stopped', 'blocked', PALETTE.warning),
          series('Rule stopped me', 'breach', PALETTE.error),
        ],
      },
      options: {
        scales: { x: { ...axis(dark), stacked: true }, y: { ...axis(dark), stacked: true, ticks: { precision: 0 } } },
        plugins: {
          legend: { display: true, labels: { font: { size: 12 } } },
          tooltip: { callbacks: { label: (item: TooltipItem<'bar'>) => `${item.parsed.y} ${item.parsed.y === 1 ? 'day' : 'days'}` } },
        },
      },
    }),
  };
}

/** Writes each bar's value 20 pixels above its top. */
const barValueLabels: Plugin<'bar'> = {
  id: 'barValueLabels',
  afterDatasetsDraw(chart) {
    const { ctx } = chart;
    const meta = chart.getDatasetMeta(0);
    const values = chart.data.datasets[0].data as number[];
    ctx.save();
    ctx.font = 'bold 11px Inter, system-ui, sans-serif';
    ctx.fillStyle = PALETTE.muted;
    ctx.textAlign = 'center';
    meta.data.forEach((bar, index) => {
      const top = Math.min(bar.y, (bar as unknown as { base: number }).base);
      ctx.fillText(signed(values[index]), bar.x, top - 20 + 11);
    });
    ctx.restore();
  },
};

export function patienceChart(buckets: readonly WaitBucket[], dark = pageIsDark()): ChartSpec {
  return {
    height: 230,
    config: withBase(dark, {
      type: 'bar',
      data: {
        labels: buckets.map((bucket) => bucket.label),
        datasets: [
          {
            label: 'Avg result',
            data: buckets.map((bucket) => bucket.avgPnl),
            backgroundColor: buckets.map((bucket) => (bucket.avgPnl < 0 ? PALETTE.error : PALETTE.success)),
            barPercentage: 0.55,
            borderRadius: 4,
          },
        ],
      },
      options: {
        layout: { padding: { left: 8, right: 8, top: 24 } },
        scales: { x: axis(dark), y: { ...axis(dark), ticks: { display: false } } },
        plugins: {
          tooltip: {
            callbacks: { label: (item: TooltipItem<'bar'>) => `${signed(item.parsed.y ?? 0)} pts · ${buckets[item.dataIndex]?.count ?? 0} trades` },
          },
        },
      },
      plugins: [barValueLabels],
    }),
  };
}

/** The longest wait the scatter shows; longer waits are drawn at it. */
export const WAIT_CAP_MIN = 90;

/** A dashed vertical line at the 15-minute cooldown. */
const cooldownLine: Plugin<'scatter'> = {
  id: 'cooldownLine',
  afterDatasetsDraw(chart) {
    const { ctx, chartArea, scales } = chart;
    const x = scales['x'].getPixelForValue(15);
    ctx.save();
    ctx.strokeStyle = PALETTE.brand;
    ctx.setLineDash([4, 4]);
    ctx.beginPath();
    ctx.moveTo(x, chartArea.top);
    ctx.lineTo(x, chartArea.bottom);
    ctx.stroke();
    ctx.font = 'bold 11px Inter, system-ui, sans-serif';
    ctx.fillStyle = PALETTE.brand;
    ctx.fillText('15m cooldown', x + 4, chartArea.top + 12);
    ctx.restore();
  },
};

/** "waited 90 min — +12 pts": the capped wait, and the sign only for a gain. */
export function reentryTooltip(x: number, y: number): string {
  return `waited ${x} min — ${y > 0 ? '+' : ''}${y} pts`;
}

export function reentryScatterChart(reentries: readonly Reentry[], dark = pageIsDark()): ChartSpec {
  const point = (entry: Reentry) => ({ x: Math.min(entry.waitMin, WAIT_CAP_MIN), y: entry.pnl });
  const series = (label: string, color: string, keep: (entry: Reentry) => boolean) => ({
    label,
    data: reentries.filter(keep).map(point),
    backgroundColor: color,
    borderWidth: 0,
    pointRadius: 5,
    pointHoverRadius: 7,
  });
  return {
    height: 230,
    config: withBase(dark, {
      type: 'scatter',
      data: {
        datasets: [
          series('Cost you', PALETTE.error, (entry) => entry.pnl < 0),
          series('Paid off', PALETTE.success, (entry) => entry.pnl >= 0),
        ],
      },
      options: {
        scales: {
          x: { ...axis(dark), type: 'linear', min: 0, max: WAIT_CAP_MIN, ticks: { stepSize: 15, callback: (v: number | string) => `${roundHalfUp(Number(v))}m` } },
          y: { ...axis(dark), ticks: { callback: (v: number | string) => `${roundHalfUp(Number(v))}` } },
        },
        plugins: {
          legend: { display: true, labels: { font: { size: 12 } } },
          tooltip: {
            callbacks: {
              label: (item: TooltipItem<'scatter'>) => reentryTooltip(item.parsed.x ?? 0, item.parsed.y ?? 0),
            },
          },
        },
      },
      plugins: [cooldownLine],
    }),
  };
}
