import { Injectable, inject } from '@angular/core';
import { environment } from '../../core/environments/environment';
import { Logger } from '../../core/logging/logger';
import { AuthService } from '../../core/session/auth.service';
import { TradeAnnotation, TradeHistoryPage, TradeHistoryQuery, TradeRecord } from './trade-records';

export const DEFAULT_EXPORT_FILENAME = 'VBK_Trades.xlsx';
/** How far `findTrade` pages through the history for one trade. */
const TRADE_LOOKUP_PAGES = 10;
const TRADE_LOOKUP_PAGE_SIZE = 50;

type Envelope<T> = { data?: T } | null;

const OPTIONAL_KEYS = ['q', 'from', 'broker', 'account', 'side', 'violation', 'sortBy', 'sortDir'] as const;

/** The query string of a trade-history request: page and size first, then every non-empty filter. */
export function tradeHistoryQueryString(query: TradeHistoryQuery): string {
  const params = new URLSearchParams({ page: String(query.page), pageSize: String(query.pageSize) });
  for (const key of OPTIONAL_KEYS) {
    const value = query[key];
    if (value) params.append(key, value);
  }
  return params.toString();
}

/** Each id is encoded on its own, so an id holding "&", "#", "+", "=" or "," cannot change the list. */
export function exportIdsQueryString(ids: readonly string[]): string {
  return `ids=${ids.map((id) => encodeURIComponent(id)).join(',')}`;
}

export function annotationPath(tradeId: string): string {
  return `/trade-history/${encodeURIComponent(tradeId)}/annotation`;
}

/** Hands a file to the browser as a download. */
export function downloadBlob(blob: Blob, filename: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.click();
  URL.revokeObjectURL(url);
}

/** The user's closed trades in the cloud: pages of the history, notes on a trade, the spreadsheet. */
@Injectable({ providedIn: 'root' })
export class TradeHistoryService {
  private readonly auth = inject(AuthService);

  async list(query: TradeHistoryQuery): Promise<TradeHistoryPage | null> {
    const reply = await this.auth.authGet<Envelope<TradeHistoryPage>>(`/trade-history?${tradeHistoryQueryString(query)}`);
    return reply?.data ?? null;
  }

  /** Raises the failure (a refused stale version included) for the caller to decide. */
  async updateAnnotation(tradeId: string, annotation: TradeAnnotation): Promise<TradeAnnotation | null> {
    const body = { notes: annotation.notes, tags: annotation.tags, version: annotation.version };
    const reply = await this.auth.authPutStrict<Envelope<TradeAnnotation>>(annotationPath(tradeId), body);
    return reply?.data ?? null;
  }

  /**
   * The trade's record as the cloud holds it now, looked up in the history by the trade's own
   * fields, oldest entry first; null when the history cannot be read or does not show it within
   * a few pages.
   */
  async findTrade(trade: TradeRecord): Promise<TradeRecord | null> {
    const side = trade.side === 'long' || trade.side === 'short' ? trade.side : undefined;
    const filters = { q: trade.symbol, from: trade.entryTime, broker: trade.broker, account: trade.account, side };
    for (let page = 1; page <= TRADE_LOOKUP_PAGES; page++) {
      const found = await this.list({ page, pageSize: TRADE_LOOKUP_PAGE_SIZE, ...filters, sortBy: 'entryTime', sortDir: 'asc' });
      if (!found) return null;
      const match = found.trades.find((entry) => entry.id === trade.id);
      if (match) return match;
      if (page * TRADE_LOOKUP_PAGE_SIZE >= found.total) return null;
    }
    return null;
  }

  /** True once the file was handed to the browser; a missing session, a refusal or a failure give false. */
  async downloadXlsx(query: TradeHistoryQuery, ids: readonly string[], filename = DEFAULT_EXPORT_FILENAME): Promise<boolean> {
    const token = this.auth.getAccessToken();
    if (!token) return false;
    const search = ids.length > 0 ? exportIdsQueryString(ids) : tradeHistoryQueryString(query);
    try {
      // A binary download goes around the HTTP client, so it takes the cloud's deadline itself.
      const response = await fetch(`${environment.authApiUrl}/trade-history/export.xlsx?${search}`, {
        headers: { Authorization: `Bearer ${token}` },
        signal: AbortSignal.timeout(environment.cloudRequestDeadlineMs),
      });
      if (!response.ok) return false;
      downloadBlob(await response.blob(), filename);
      return true;
    } catch (failure) {
      Logger.warn('[Journal] export failed:', failure);
      return false;
    }
  }
}
