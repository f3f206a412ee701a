import { HttpInterceptorFn } from '@angular/common/http';
import { throwError, timeout } from 'rxjs';
import { environment } from '../environments/environment';

export const CLOUD_NO_ANSWER_TEXT = "Velbrook's server did not answer in time. Please try again.";

/** A cloud request that got no answer within the deadline. */
export class CloudNoAnswerError extends Error {
  constructor(readonly url: string) {
    super(CLOUD_NO_ANSWER_TEXT);
    this.name = 'CloudNoAnswerError';
  }
}

/**
 * Every cloud request made through the HTTP client ends within the deadline, so that no screen
 * stays busy for ever on a server that took the request and never answered; the screen then
 * shows its failure and offers to try again.
 */
export const cloudDeadlineInterceptor: HttpInterceptorFn = (request, next) =>
  next(request).pipe(
    timeout({ each: environment.cloudRequestDeadlineMs, with: () => throwError(() => new CloudNoAnswerError(request.url)) }),
  );
