import { Injectable } from '@angular/core';
import { invokeHost, isDesktopHost, isNativeMobileHost } from '../../core/host/host-bridge';
import { browserDownload } from '../../shared/browser-download';

/** A report file to save: "VBK_Protection_YYYY-MM.pdf" or ".png" with its type and bytes. */
export interface ReportFile {
  filename: string;
  mimeType: string;
  bytes: Uint8Array;
}

export const REPORT_FILENAME_REQUIRED = 'A safe report filename is required.';
export const REPORT_FILENAME_TYPE_MISMATCH = 'The report filename does not match its file type.';
export const REPORT_SIZE_INVALID = 'The report file size is invalid.';
export const MAX_REPORT_BYTES = 20 * 1024 * 1024;

const REPORT_FILENAME = /^VBK_Protection_\d{4}-(0[1-9]|1[0-2])\.(pdf|png)$/;
/** Bytes turned into text per step, so a large file never overflows the argument list. */
const BASE64_CHUNK = 32_768;

/** The check a report file fails first, or null when it may be saved. */
export function reportFileProblem(file: ReportFile): string | null {
  if (!REPORT_FILENAME.test(file.filename)) return REPORT_FILENAME_REQUIRED;
  const extension = file.mimeType === 'image/png' ? '.png' : '.pdf';
  if (!file.filename.endsWith(extension)) return REPORT_FILENAME_TYPE_MISMATCH;
  if (file.bytes.length < 1 || file.bytes.length > MAX_REPORT_BYTES) return REPORT_SIZE_INVALID;
  return null;
}

/** Standard Base64 (with padding) of the whole byte array. */
export function base64Of(bytes: Uint8Array): string {
  let binary = '';
  for (let start = 0; start < bytes.length; start += BASE64_CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(start, start + BASE64_CHUNK));
  }
  return btoa(binary);
}

/**
 * Checks and saves a report file: in the desktop (or mobile) host through the shell, which puts
 * it into Downloads/Velbrook, in a plain browser as a download.
 */
@Injectable({ providedIn: 'root' })
export class ReportExportService {
  async save(file: ReportFile): Promise<void> {
    const problem = reportFileProblem(file);
    if (problem) throw new Error(problem);
    if (isDesktopHost() || isNativeMobileHost()) {
      try {
        await invokeHost('save_report_export', { filename: file.filename, mimeType: file.mimeType, base64: base64Of(file.bytes) });
      } catch (failure) {
        throw new Error(failure instanceof Error ? failure.message : String(failure));
      }
      return;
    }
    browserDownload(file.bytes as BlobPart, file.filename, file.mimeType);
  }
}
