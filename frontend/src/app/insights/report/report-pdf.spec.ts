import { describe, expect, it } from 'vitest';
import { PDF_TOO_MUCH_CONTENT, ReportDocument, buildReportPdf, pdfLiteral, pdfSafeText, wrapWords } from './report-pdf';

const DISCLOSURE = 'Past results and estimates are not promises.';
const report = (sections: ReportDocument['sections'] = []): ReportDocument => ({
  title: 'My protection this month',
  month: '2026-05',
  sections,
  disclosure: DISCLOSURE,
});
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const contentOf = (file: string) => file.slice(file.indexOf('stream\n') + 7, file.indexOf('endstream'));
/** A value of exactly `lines` lines once wrapped at 82 characters. */
const valueOfLines = (lines: number) => Array.from({ length: lines }, () => 'x'.repeat(80)).join(' ');

describe('buildReportPdf', () => {
  it('writes the worked example byte for byte', () => {
    const file = text(buildReportPdf(report()));
    expect(file.length).toBe(1250);
    expect(file.startsWith('%PDF-1.4\n%VBK\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n')).toBe(true);
    expect(file).toContain('6 0 obj\n<< /Length 519 >>\nstream\n');
    expect(contentOf(file)).toBe(
      [
        '0.969 0.961 0.929 rg 0 0 612 792 re f',
        '0.059 0.090 0.165 rg 0 650 612 142 re f',
        '0.976 0.451 0.086 rg 0 650 8 142 re f',
        'BT 0.976 0.451 0.086 rg /F2 13 Tf 54 748 Td (Velbrook) Tj ET',
        'BT 1 1 1 rg /F2 25 Tf 54 708 Td (My protection this month) Tj ET',
        'BT 0.796 0.835 0.882 rg /F1 10 Tf 54 682 Td (Month: 2026-05) Tj ET',
        '0.796 0.835 0.882 RG 0.7 w 48 75 m 564 75 l S',
        'BT 0.392 0.455 0.545 rg /F1 8 Tf 48 58 Td (Past results and estimates are not promises.) Tj ET',
        'BT 0.392 0.455 0.545 rg /F1 8 Tf 492 25 Td (Velbrook - 1 of 1) Tj ET',
        '',
      ].join('\n'),
    );
    expect(file.endsWith(
      'xref\n0 7\n0000000000 65535 f \n0000000014 00000 n \n0000000063 00000 n \n0000000120 00000 n \n' +
        '0000000278 00000 n \n0000000375 00000 n \n0000000477 00000 n \n' +
        'trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n1046\n%%EOF\n',
    )).toBe(true);
    for (const [object, offset] of [[1, 14], [2, 63], [3, 120], [4, 278], [5, 375], [6, 477]]) {
      expect(file.slice(offset).startsWith(`${object} 0 obj\n`)).toBe(true);
    }
    expect(file.slice(1046).startsWith('xref\n')).toBe(true);
  });

  it('lays out sections top down with their boxes, labels and value lines', () => {
    const content = contentOf(text(buildReportPdf(report([
      { label: 'Locks', value: 'Two locks held.' },
      { label: 'Empty (none)', value: '   ' },
    ]))));
    expect(content).toContain(
      '1 1 1 rg 48 583 516 45 re f\n0.886 0.906 0.929 RG 0.8 w 48 583 516 45 re S\n' +
        'BT 0.059 0.090 0.165 rg /F2 11 Tf 62 610 Td (Locks) Tj ET\n' +
        'BT 0.278 0.333 0.412 rg /F1 10 Tf 62 593 Td (Two locks held.) Tj ET\n' +
        '1 1 1 rg 48 541 516 32 re f\n0.886 0.906 0.929 RG 0.8 w 48 541 516 32 re S\n' +
        'BT 0.059 0.090 0.165 rg /F2 11 Tf 62 555 Td (Empty \\(none\\)) Tj ET\n0.796',
    );
  });

  it('counts the escapes in the stream length and keeps offsets true', () => {
    const file = text(buildReportPdf(report([{ label: 'a\\b', value: '(x)' }])));
    const content = contentOf(file);
    expect(file).toContain(`<< /Length ${content.length} >>`);
    const xref = Number(file.match(/startxref\n(\d+)\n/)![1]);
    expect(file.slice(xref).startsWith('xref\n')).toBe(true);
    expect(xref).toBe(524 + content.length + String(content.length).length);
    expect(content).toContain('(a\\\\b)');
    expect(content).toContain('(\\(x\\))');
  });

  it('fits 36 value lines in one section and refuses 37', () => {
    expect(() => buildReportPdf(report([{ label: 'Long', value: valueOfLines(36) }]))).not.toThrow();
    expect(() => buildReportPdf(report([{ label: 'Long', value: valueOfLines(37) }]))).toThrow(PDF_TOO_MUCH_CONTENT);
  });
});

describe('pdf text helpers', () => {
  it.each([
    ['€1,200', 'EUR 1,200'],
    ['£5 and ¥7', 'GBP 5 and JPY 7'],
    ['café', 'cafe'],
    ['a — b – c − d', 'a - b - c - d'],
    ['½', '1?2'],
    ['ok 😀', 'ok ??'],
    ['line\nbreak\ttab', 'line?break?tab'],
    ['plain (text) \\', 'plain (text) \\'],
  ])('folds %j to %j', (input, folded) => {
    expect(pdfSafeText(input)).toBe(folded);
  });

  it('escapes backslashes first, then parentheses', () => {
    expect(pdfLiteral('a\\(b)€')).toBe('a\\\\\\(b\\)EUR ');
  });

  it.each([
    ['', 82, []],
    ['one two three', 7, ['one two', 'three']],
    ['a\nb', 82, ['a?b']],
    [`${'w'.repeat(90)} tail`, 82, ['w'.repeat(90), 'tail']],
    ['  spaced   out  ', 82, ['spaced out']],
  ])('wraps %j at %i', (input, width, lines) => {
    expect(wrapWords(input, width)).toEqual(lines);
  });
});
