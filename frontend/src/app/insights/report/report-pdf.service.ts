import { Injectable, inject } from '@angular/core';
import { ReportExportService } from './report-export.service';
import { ReportDocument, buildReportPdf } from './report-pdf';

/** Saves the monthly report as "VBK_Protection_YYYY-MM.pdf". */
@Injectable({ providedIn: 'root' })
export class ReportPdfService {
  private readonly exporter = inject(ReportExportService);

  async download(report: ReportDocument): Promise<void> {
    const bytes = buildReportPdf(report);
    await this.exporter.save({ filename: `VBK_Protection_${report.month}.pdf`, mimeType: 'application/pdf', bytes });
  }
}
