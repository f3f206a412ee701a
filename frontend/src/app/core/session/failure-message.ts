import { HttpErrorResponse } from '@angular/common/http';

export const GENERIC_FAILURE_TEXT = 'Request failed. Please try again.';
export const CLOUD_UNREACHABLE_TEXT = "Velbrook can't reach its server. Check your internet connection and try again.";
export const SERVER_FAILED_TEXT = 'The Velbrook server ran into a problem. Please try again in a few minutes.';

/** The reason a refusal gives: its plain-text body, or the message of its JSON body. */
function refusalReason(body: unknown): string {
  if (typeof body === 'string') return body.trim();
  const message = (body as { message?: unknown } | null | undefined)?.message;
  return typeof message === 'string' ? message : '';
}

/**
 * The one readable text of a failed account operation. A server out of reach and a server that
 * failed are named as such, never by the web view's or the server's own technical text; a
 * refusal gives its reason, and is empty when it gives none, so that the screen names the refusal.
 */
export function toMessage(failure: unknown): string {
  if (failure instanceof HttpErrorResponse) {
    if (failure.status === 0) return CLOUD_UNREACHABLE_TEXT;
    if (failure.status >= 500) return SERVER_FAILED_TEXT;
    return refusalReason(failure.error);
  }
  const own = (failure as { message?: unknown } | null | undefined)?.message;
  if (typeof own === 'string' && own !== '') return own;
  if (typeof failure === 'string' && failure !== '') return failure;
  return GENERIC_FAILURE_TEXT;
}

export function httpStatusOf(failure: unknown): number | undefined {
  return failure instanceof HttpErrorResponse ? failure.status : undefined;
}
