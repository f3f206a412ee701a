import { HttpErrorResponse } from '@angular/common/http';

export const GENERIC_FAILURE_TEXT = 'Request failed. Please try again.';

/** The one readable text of a failed account operation. */
export function toMessage(failure: unknown): string {
  const body = failure instanceof HttpErrorResponse ? failure.error : undefined;
  if (typeof body === 'string' && body.trim() !== '') return body;
  const bodyMessage = (body as { message?: unknown } | null | undefined)?.message;
  if (typeof bodyMessage === 'string' && bodyMessage !== '') return bodyMessage;
  const own = (failure as { message?: unknown } | null | undefined)?.message;
  if (typeof own === 'string' && own !== '') return own;
  if (typeof failure === 'string' && failure !== '') return failure;
  return GENERIC_FAILURE_TEXT;
}

export function httpStatusOf(failure: unknown): number | undefined {
  return failure instanceof HttpErrorResponse ? failure.status : undefined;
}
