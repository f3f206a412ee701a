import { wordsOf, wrapWordsAt } from './report-text';

/** What the one-page report PDF shows. */
export interface ReportDocument {
  title: string;
  month: string;
  sections: readonly { label: string; value: string }[];
  disclosure: string;
}

export const PDF_TOO_MUCH_CONTENT = 'This report has too much content for one safe PDF page.';

const SECTION_VALUE_WIDTH = 82;
const DISCLOSURE_WIDTH = 92;
const SECTION_CAPACITY = 500;
const FIRST_SECTION_TOP = 620;

/**
 * Folds a text into the printable ASCII that the page's standard fonts can show: dashes and the
 * minus become "-", currency signs their codes, accents drop, and anything else becomes "?".
 */
export function pdfSafeText(text: string): string {
  return text
    .replace(/[\u2010-\u2015\u2212]/g, '-')
    .replace(/\u20ac/g, 'EUR ')
    .replace(/\u00a3/g, 'GBP ')
    .replace(/\u00a5/g, 'JPY ')
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^\u0020-\u007e]/g, '?');
}

/** A folded text escaped for a PDF literal string (written between parentheses). */
export function pdfLiteral(text: string): string {
  return pdfSafeText(text).replace(/[\\()]/g, (character) => `\\${character}`);
}

/** The folded text in lines of at most `width` characters, split only at blanks. */
export function wrapWords(text: string, width: number): string[] {
  return wrapWordsAt(wordsOf(pdfSafeText(text)), width);
}

const sectionHeight = (lines: readonly string[]) => 32 + 13 * lines.length;

function textLine(colour: string, font: 'F1' | 'F2', size: number, x: number, y: number, text: string): string {
  return `BT ${colour} rg /${font} ${size} Tf ${x} ${y} Td (${text}) Tj ET`;
}

function contentStream(report: ReportDocument, sectionLines: readonly string[][]): string {
  const lines = [
    '0.969 0.961 0.929 rg 0 0 612 792 re f',
    '0.059 0.090 0.165 rg 0 650 612 142 re f',
    '0.976 0.451 0.086 rg 0 650 8 142 re f',
    textLine('0.976 0.451 0.086', 'F2', 13, 54, 748, 'Velbrook'),
    textLine('1 1 1', 'F2', 25, 54, 708, pdfLiteral(report.title)),
    textLine('0.796 0.835 0.882', 'F1', 10, 54, 682, `Month: ${pdfLiteral(report.month)}`),
  ];
  let top = FIRST_SECTION_TOP;
  report.sections.forEach((section, index) => {
    const valueLines = sectionLines[index];
    const height = sectionHeight(valueLines);
    const bottom = top - height + 8;
    lines.push(`1 1 1 rg 48 ${bottom} 516 ${height} re f`);
    lines.push(`0.886 0.906 0.929 RG 0.8 w 48 ${bottom} 516 ${height} re S`);
    lines.push(textLine('0.059 0.090 0.165', 'F2', 11, 62, top - 10, pdfLiteral(section.label)));
    valueLines.forEach((line, k) => lines.push(textLine('0.278 0.333 0.412', 'F1', 10, 62, top - 27 - 13 * k, pdfLiteral(line))));
    top = top - height - 10;
  });
  lines.push('0.796 0.835 0.882 RG 0.7 w 48 75 m 564 75 l S');
  wrapWords(report.disclosure, DISCLOSURE_WIDTH).forEach((line, k) =>
    lines.push(textLine('0.392 0.455 0.545', 'F1', 8, 48, 58 - 10 * k, pdfLiteral(line))),
  );
  lines.push(textLine('0.392 0.455 0.545', 'F1', 8, 492, 25, 'Velbrook - 1 of 1'));
  return `${lines.join('\n')}\n`;
}

const FIXED_OBJECTS = [
  '<< /Type /Catalog /Pages 2 0 R >>',
  '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
  '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /ProcSet [/PDF /Text] /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>',
  '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
  '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>',
];

/** The report as the bytes of a one-page PDF 1.4 file; every character written is printable ASCII or LF. */
export function buildReportPdf(report: ReportDocument): Uint8Array {
  const sectionLines = report.sections.map((section) => wrapWords(section.value, SECTION_VALUE_WIDTH));
  const needed = sectionLines.reduce((sum, lines) => sum + sectionHeight(lines), 0);
  if (needed > SECTION_CAPACITY) throw new Error(PDF_TOO_MUCH_CONTENT);

  const stream = contentStream(report, sectionLines);
  const bodies = [...FIXED_OBJECTS, `<< /Length ${stream.length} >>\nstream\n${stream}endstream`];
  let file = '%PDF-1.4\n%VBK\n';
  const offsets: number[] = [];
  bodies.forEach((body, index) => {
    offsets.push(file.length);
    file += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = file.length;
  file += `xref\n0 ${bodies.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) file += `${String(offset).padStart(10, '0')} 00000 n \n`;
  file += `trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(file);
}
