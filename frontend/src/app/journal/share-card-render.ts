/** Draws the 1200 x 630 performance card on a canvas and encodes it as PNG. */
import { environment } from '../core/environments/environment';
import { usd } from './data/money-format';
import { CommunitySnapshot } from './data/trade-records';
import { capitalizeWords, winFraction, winsAndLosses } from './performance-figures';

export const CARD_WIDTH = 1200;
export const CARD_HEIGHT = 630;
export const CANVAS_UNAVAILABLE = 'Canvas is unavailable';
export const IMAGE_CREATION_FAILED = 'Image creation failed';
const LOGO = 'assets/logo-icon-512.png';
const PRODUCT = 'Velbrook';

const INK = '#0f172a';
const MUTED = '#64748b';
const ACCENT = '#F97316';
const PANEL_BORDER = 'rgba(15, 23, 42, 0.1)';
const FAMILY = 'Outfit, system-ui, sans-serif';
const font = (weight: number, size: number) => `${weight} ${size}px ${FAMILY}`;

type Ctx = CanvasRenderingContext2D;
type Align = 'left' | 'center' | 'right';

function write(ctx: Ctx, value: string, x: number, y: number, weight: number, size: number, color: string, align: Align = 'left', spacing = 0): void {
  ctx.font = font(weight, size);
  ctx.fillStyle = color;
  ctx.textAlign = align;
  ctx.letterSpacing = `${spacing}px`;
  ctx.fillText(value, x, y);
  ctx.letterSpacing = '0px';
}

function roundedRect(ctx: Ctx, x: number, y: number, width: number, height: number, radius: number): void {
  ctx.beginPath();
  ctx.roundRect(x, y, width, height, radius);
}

/** A white-ish panel with its soft shadow and a hairline border. */
function panel(ctx: Ctx, x: number, y: number, width: number, height: number, fill: string, border: string, radius = 18): void {
  ctx.save();
  ctx.shadowColor = 'rgba(30, 41, 59, 0.08)';
  ctx.shadowBlur = 24;
  ctx.shadowOffsetY = 12;
  roundedRect(ctx, x, y, width, height, radius);
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.restore();
  roundedRect(ctx, x, y, width, height, radius);
  ctx.lineWidth = 1;
  ctx.strokeStyle = border;
  ctx.stroke();
}

function pill(ctx: Ctx, x: number, y: number, width: number, height: number, fill: string, border?: string): void {
  roundedRect(ctx, x, y, width, height, height / 2);
  ctx.fillStyle = fill;
  ctx.fill();
  if (border) {
    ctx.lineWidth = 1;
    ctx.strokeStyle = border;
    ctx.stroke();
  }
}

function glow(ctx: Ctx, cx: number, cy: number, outer: number, color: string, area: [number, number, number, number]): void {
  const gradient = ctx.createRadialGradient(cx, cy, 10, cx, cy, outer);
  gradient.addColorStop(0, color);
  gradient.addColorStop(1, 'rgba(255, 255, 255, 0)');
  ctx.fillStyle = gradient;
  ctx.fillRect(...area);
}

function drawBackground(ctx: Ctx): void {
  const wash = ctx.createLinearGradient(0, 0, CARD_WIDTH, CARD_HEIGHT);
  wash.addColorStop(0, '#fffdf9');
  wash.addColorStop(0.55, '#f7f8fb');
  wash.addColorStop(1, '#edf1f7');
  ctx.fillStyle = wash;
  ctx.fillRect(0, 0, CARD_WIDTH, CARD_HEIGHT);
  glow(ctx, 1110, 10, 390, 'rgba(249, 115, 22, 0.14)', [760, 0, 440, 390]);
  glow(ctx, 90, 590, 350, 'rgba(37, 99, 235, 0.08)', [0, 290, 440, 340]);
  ctx.strokeStyle = 'rgba(15, 23, 42, 0.025)';
  ctx.lineWidth = 1;
  for (let x = 0; x <= CARD_WIDTH; x += 38) {
    ctx.beginPath();
    ctx.moveTo(x, 115);
    ctx.lineTo(x, 540);
    ctx.stroke();
  }
}

function drawHeader(ctx: Ctx, logo: HTMLImageElement | null): void {
  if (logo) {
    ctx.save();
    ctx.shadowColor = 'rgba(249, 115, 22, 0.22)';
    ctx.shadowBlur = 14;
    ctx.drawImage(logo, 61, 43, 48, 48);
    ctx.restore();
  }
  const head = PRODUCT.slice(0, 3);
  write(ctx, head, 120, 72, 800, 28, INK);
  write(ctx, PRODUCT.slice(3), 120 + ctx.measureText(head).width, 72, 800, 28, ACCENT);
  write(ctx, 'DISCIPLINE, AUTOMATED', 120, 89, 600, 12, MUTED, 'left', 1.8);
  pill(ctx, 1044, 49, 97, 36, '#d1fae5', 'rgba(5, 150, 105, 0.28)');
  write(ctx, 'VERIFIED', 1092.5, 72, 700, 12, '#047857', 'center');
  ctx.beginPath();
  ctx.moveTo(54, 111);
  ctx.lineTo(1146, 111);
  ctx.strokeStyle = 'rgba(15, 23, 42, 0.12)';
  ctx.lineWidth = 1;
  ctx.stroke();
  const bar = ctx.createLinearGradient(54, 0, 180, 0);
  bar.addColorStop(0, ACCENT);
  bar.addColorStop(1, 'rgba(249, 115, 22, 0)');
  ctx.fillStyle = bar;
  ctx.fillRect(54, 110, 126, 2);
}

function drawTitle(ctx: Ctx, snapshot: CommunitySnapshot): void {
  write(ctx, 'PERFORMANCE REPORT', 58, 150, 700, 13, ACCENT, 'left', 2.2);
  write(ctx, capitalizeWords(String(snapshot.profile.displayName ?? '')), 58, 188, 700, 31, INK);
  write(ctx, `@${snapshot.profile.handle ?? ''}`, 58, 213, 400, 14, MUTED);
  write(ctx, 'Performance snapshot', 623, 182, 700, 20, INK);
  write(ctx, 'All-time', 1142, 184, 400, 13, MUTED, 'right');
}

type Point = [number, number];
const RISING: { start: Point; curves: Array<[Point, Point, Point]> } = {
  start: [0, 76],
  curves: [
    [[60, 70], [74, 44], [110, 57]],
    [[150, 71], [156, 51], [210, 48]],
    [[256, 45], [267, 19], [310, 34]],
    [[353, 49], [359, 22], [405, 21]],
    [[438, 20], [453, 13], [484, 8]],
  ],
};
const FALLING: typeof RISING = {
  start: [0, 12],
  curves: [
    [[60, 18], [74, 42], [110, 30]],
    [[150, 18], [156, 41], [210, 44]],
    [[256, 48], [267, 71], [310, 58]],
    [[353, 47], [359, 69], [405, 71]],
    [[438, 73], [453, 80], [484, 84]],
  ],
};

function traceSketch(ctx: Ctx, sketch: typeof RISING): void {
  ctx.beginPath();
  ctx.moveTo(...sketch.start);
  for (const [first, second, end] of sketch.curves) ctx.bezierCurveTo(...first, ...second, ...end);
}

/** A fixed decorative curve, rising for a result of 0 or more and falling otherwise; not drawn from data. */
function drawTrendSketch(ctx: Ctx, positive: boolean): void {
  const sketch = positive ? RISING : FALLING;
  const color = positive ? '#34d399' : '#fb7185';
  ctx.save();
  ctx.translate(81, 409);
  ctx.setLineDash([4, 7]);
  ctx.strokeStyle = 'rgba(100, 116, 139, 0.14)';
  ctx.lineWidth = 1;
  for (const y of [30, 66]) {
    ctx.beginPath();
    ctx.moveTo(0, y);
    ctx.lineTo(484, y);
    ctx.stroke();
  }
  ctx.setLineDash([]);
  traceSketch(ctx, sketch);
  ctx.lineTo(484, 90);
  ctx.lineTo(0, 90);
  ctx.closePath();
  const area = ctx.createLinearGradient(0, 0, 0, 90);
  area.addColorStop(0, positive ? 'rgba(52, 211, 153, 0.22)' : 'rgba(251, 113, 133, 0.2)');
  area.addColorStop(1, 'rgba(255, 255, 255, 0)');
  ctx.fillStyle = area;
  ctx.fill();
  traceSketch(ctx, sketch);
  ctx.strokeStyle = color;
  ctx.lineWidth = 3;
  ctx.lineCap = 'round';
  ctx.stroke();
  const end = sketch.curves[sketch.curves.length - 1][2];
  ctx.beginPath();
  ctx.arc(end[0], end[1], 5, 0, Math.PI * 2);
  ctx.fillStyle = color;
  ctx.fill();
  ctx.restore();
}

function drawNetPanel(ctx: Ctx, netPnl: number): void {
  const positive = netPnl >= 0;
  panel(ctx, 58, 239, 540, 277, '#ffffff', 'rgba(249, 115, 22, 0.24)');
  write(ctx, 'NET P&L', 86, 276, 700, 13, MUTED, 'left', 1.35);
  write(ctx, usd(netPnl), 86, 335, 800, 55, positive ? '#059669' : '#fb7185');
  pill(ctx, 86, 355, positive ? 181 : 176, 28, positive ? 'rgba(16, 185, 129, 0.1)' : 'rgba(251, 113, 133, 0.1)');
  const label = positive ? '↗  POSITIVE PERFORMANCE' : '↘  NEGATIVE PERFORMANCE';
  write(ctx, label, 96, 374, 700, 12, positive ? '#047857' : '#e11d48');
  drawTrendSketch(ctx, positive);
}

function drawGauge(ctx: Ctx, winRate: number): void {
  const share = winFraction(winRate);
  const top = -Math.PI / 2;
  const arc = (from: number, to: number, color: string) => {
    ctx.beginPath();
    ctx.arc(1051, 288, 57, from, to);
    ctx.strokeStyle = color;
    ctx.lineWidth = 16;
    ctx.stroke();
  };
  arc(top, top + Math.PI * 2, '#334155');
  if (share < 1) arc(top + Math.PI * 2 * share, top + Math.PI * 2, '#fb7185');
  if (share > 0) arc(top, top + Math.PI * 2 * share, '#34d399');
  write(ctx, 'WIN', 1051, 292, 700, 11, MUTED, 'center');
}

function drawSmallCard(ctx: Ctx, x: number, y: number, label: string, value: string, color: string, fraction: number): void {
  panel(ctx, x, y, 253, 133, '#ffffff', PANEL_BORDER);
  write(ctx, label, x + 23, y + 36, 700, 13, MUTED, 'left', 1.1);
  write(ctx, value, x + 23, y + 77, 800, 29, color);
  roundedRect(ctx, x + 23, y + 98, 207, 4, 2);
  ctx.fillStyle = '#dbe2eb';
  ctx.fill();
  roundedRect(ctx, x + 23, y + 98, 207 * fraction, 4, 2);
  ctx.fillStyle = color;
  ctx.fill();
}

function drawWinPanel(ctx: Ctx, snapshot: CommunitySnapshot): void {
  const { metrics } = snapshot;
  const { wins, losses } = winsAndLosses(metrics);
  panel(ctx, 623, 200, 519, 168, '#ffffff', PANEL_BORDER);
  write(ctx, 'TRADE WIN RATE', 648, 252, 700, 13, MUTED, 'left', 1.35);
  write(ctx, `${metrics.winRate.toFixed(1)}%`, 648, 305, 800, 43, INK);
  write(ctx, `${wins} wins · ${losses} losses`, 648, 334, 400, 13, MUTED);
  drawGauge(ctx, metrics.winRate);
  // The bars' fill is fixed decoration, not a measure of the data.
  drawSmallCard(ctx, 623, 381, 'AVERAGE WIN', usd(metrics.avgWin), '#10b981', 0.72);
  drawSmallCard(ctx, 889, 381, 'AVERAGE LOSS', usd(metrics.avgLoss), '#fb7185', 0.58);
}

function drawFooter(ctx: Ctx, totalTrades: number): void {
  panel(ctx, 58, 555, 1084, 63, 'rgba(255, 255, 255, 0.72)', PANEL_BORDER, 14);
  write(ctx, String(totalTrades), 79, 595, 800, 19, INK);
  write(ctx, 'QUALIFYING TRADES', 105, 595, 600, 12, MUTED);
  write(ctx, environment.webAddress, 1121, 584, 600, 12, '#334155', 'right');
  write(ctx, 'Historical performance · Not financial advice', 1121, 601, 400, 11, MUTED, 'right');
}

/** The card's three faces; a face that cannot load leaves the fallback fonts. */
async function loadFonts(): Promise<void> {
  const fonts = typeof document === 'undefined' ? undefined : document.fonts;
  if (!fonts) return;
  await Promise.all([font(400, 14), font(700, 31), font(800, 55)].map((face) => fonts.load(face).catch(() => [])));
}

function loadLogo(): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = LOGO;
  });
}

export async function renderShareCard(snapshot: CommunitySnapshot): Promise<Blob> {
  await loadFonts();
  const canvas = document.createElement('canvas');
  canvas.width = CARD_WIDTH;
  canvas.height = CARD_HEIGHT;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error(CANVAS_UNAVAILABLE);
  ctx.save();
  roundedRect(ctx, 0, 0, CARD_WIDTH, CARD_HEIGHT, 10);
  ctx.clip();
  drawBackground(ctx);
  const logo = await loadLogo();
  drawHeader(ctx, logo);
  drawTitle(ctx, snapshot);
  drawNetPanel(ctx, snapshot.metrics.netPnl);
  drawWinPanel(ctx, snapshot);
  drawFooter(ctx, snapshot.metrics.totalTrades);
  ctx.restore();
  const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!png) throw new Error(IMAGE_CREATION_FAILED);
  return png;
}
