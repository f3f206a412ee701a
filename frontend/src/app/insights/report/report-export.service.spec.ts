import { TestBed } from '@angular/core/testing';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  MAX_REPORT_BYTES,
  REPORT_FILENAME_REQUIRED,
  REPORT_FILENAME_TYPE_MISMATCH,
  REPORT_SIZE_INVALID,
  ReportExportService,
  base64Of,
  reportFileProblem,
} from './report-export.service';

const bytes = (length: number) => new Uint8Array(length);

describe('report file checks', () => {
  it.each([
    ['VBK_Protection_2026-05.pdf', 'application/pdf', 1, null],
    ['VBK_Protection_2026-12.png', 'image/png', MAX_REPORT_BYTES, null],
    ['VBK_Protection_2026-13.pdf', 'application/pdf', 1, REPORT_FILENAME_REQUIRED],
    ['VBK_Protection_2026-00.pdf', 'application/pdf', 1, REPORT_FILENAME_REQUIRED],
    ['VBK_Protection_2026-05.PDF', 'application/pdf', 1, REPORT_FILENAME_REQUIRED],
    ['../VBK_Protection_2026-05.pdf', 'application/pdf', 1, REPORT_FILENAME_REQUIRED],
    ['VBK_Protection_2026-05.pdf', 'image/png', 1, REPORT_FILENAME_TYPE_MISMATCH],
    ['VBK_Protection_2026-05.png', 'text/plain', 1, REPORT_FILENAME_TYPE_MISMATCH],
    ['VBK_Protection_2026-05.pdf', 'application/pdf', 0, REPORT_SIZE_INVALID],
    ['VBK_Protection_2026-05.pdf', 'application/pdf', MAX_REPORT_BYTES + 1, REPORT_SIZE_INVALID],
  ])('%s as %s of %i bytes: %s', (filename, mimeType, size, problem) => {
    expect(reportFileProblem({ filename, mimeType, bytes: bytes(size) })).toBe(problem);
  });

  it('encodes the whole file as one standard Base64 text across chunks', () => {
    const data = Uint8Array.from({ length: 70_001 }, (_, i) => (i * 7) % 256);
    const encoded = base64Of(data);
    expect(encoded).toHaveLength(4 * Math.ceil(data.length / 3));
    let binary = '';
    for (const byte of data) binary += String.fromCharCode(byte);
    expect(atob(encoded) === binary).toBe(true);
  });
});

describe('ReportExportService', () => {
  afterEach(() => {
    delete window.DesktopHostBridge;
    vi.restoreAllMocks();
  });

  it('hands the file to the shell in the desktop host and passes its refusal through', async () => {
    const invoke = vi.fn().mockResolvedValueOnce('VBK_Protection_2026-05.pdf').mockRejectedValueOnce('report data does not match file type');
    window.DesktopHostBridge = { invoke };
    const service = TestBed.inject(ReportExportService);
    const file = { filename: 'VBK_Protection_2026-05.pdf', mimeType: 'application/pdf', bytes: new TextEncoder().encode('%PDF-1.4') };
    await service.save(file);
    expect(invoke).toHaveBeenCalledWith('save_report_export', {
      filename: 'VBK_Protection_2026-05.pdf',
      mimeType: 'application/pdf',
      base64: 'JVBERi0xLjQ=',
    });
    await expect(service.save(file)).rejects.toThrow('report data does not match file type');
  });

  it('offers a browser download without a host, and checks before anything else', async () => {
    const clicks: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this.download);
    });
    URL.createObjectURL = vi.fn(() => 'blob:report');
    URL.revokeObjectURL = vi.fn();
    const service = TestBed.inject(ReportExportService);
    await service.save({ filename: 'VBK_Protection_2026-05.png', mimeType: 'image/png', bytes: bytes(3) });
    expect(clicks).toEqual(['VBK_Protection_2026-05.png']);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:report');
    await expect(service.save({ filename: 'report.png', mimeType: 'image/png', bytes: bytes(3) })).rejects.toThrow(
      REPORT_FILENAME_REQUIRED,
    );
    expect(clicks).toHaveLength(1);
  });
});
