import { wordsOf, wrapWordsAt } from './report-text';

export const IMAGE_NO_CONTEXT = 'We could not build the image on this device.';
export const IMAGE_NOT_PRODUCED = 'Canvas did not produce an image.';

const IMAGE_WIDTH = 1200;
const MIN_IMAGE_HEIGHT = 630;
const IMAGE_TEXT_WIDTH = 78;
const MAX_TEXT_PIXELS = 1060;
const REPORT_TITLE = 'My protection this month';

export interface ReportSection {
  label: string;
  value: string;
}

/** A value in lines of at most 78 characters, drawn as given (no folding, unlike the PDF). */
export function wrapImageText(text: string): string[] {
  return wrapWordsAt(wordsOf(text), IMAGE_TEXT_WIDTH);
}

/** 630 pixels, or taller when the sections need it. */
export function reportImageHeight(sectionLines: readonly string[][]): number {
  return Math.max(MIN_IMAGE_HEIGHT, 330 + sectionLines.reduce((sum, lines) => sum + 48 + 28 * lines.length, 0));
}

/** Draws the report card on `canvas` and encodes it as PNG bytes; uses the fonts the page already has. */
export async function drawReportImage(
  canvas: HTMLCanvasElement,
  sections: readonly ReportSection[],
  disclosure: string,
): Promise<Uint8Array> {
  const sectionLines = sections.map((section) => wrapImageText(section.value));
  canvas.width = IMAGE_WIDTH;
  canvas.height = reportImageHeight(sectionLines);
  const context = canvas.getContext('2d');
  if (!context) throw new Error(IMAGE_NO_CONTEXT);

  const text = (value: string, colour: string, font: string, y: number, maxWidth?: number) => {
    context.fillStyle = colour;
    context.font = font;
    context.fillText(value, 70, y, maxWidth);
  };
  context.fillStyle = '#0f172a';
  context.fillRect(0, 0, canvas.width, canvas.height);
  text('Velbrook', '#f97316', '700 28px Outfit, sans-serif', 75);
  text(REPORT_TITLE, '#ffffff', '700 54px Outfit, sans-serif', 160);
  let y = 220;
  sections.forEach((section, index) => {
    text(section.label, '#ffffff', '700 24px Outfit, sans-serif', y, MAX_TEXT_PIXELS);
    for (const line of sectionLines[index]) {
      y += 28;
      text(line, '#cbd5e1', '400 21px Outfit, sans-serif', y, MAX_TEXT_PIXELS);
    }
    y += 48;
  });
  text(disclosure, '#94a3b8', '400 18px Outfit, sans-serif', canvas.height - 50, MAX_TEXT_PIXELS);

  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error(IMAGE_NOT_PRODUCED);
  return new Uint8Array(await blob.arrayBuffer());
}
