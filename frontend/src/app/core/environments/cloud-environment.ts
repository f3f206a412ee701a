import { AppEnvironment } from './app-environment';

/** The cloud the released app talks to. */
export const RELEASE_CLOUD_ORIGIN = 'https://api.velbrook.com';
export const RELEASE_PUBLIC_WEB_ORIGIN = 'https://app.velbrook.com';

/**
 * A test harness (the front end's end-to-end runs, or the desktop shell of a test build) may
 * announce the origin of its fake cloud through this global before any page script runs.
 */
export function announcedCloudOrigin(): string | undefined {
  return (globalThis as { velbrookE2eCloudOrigin?: string }).velbrookE2eCloudOrigin;
}

/** A cloud request unanswered this long is failed, and the screen offers to try again. */
export const CLOUD_REQUEST_DEADLINE_MS = 20_000;

/**
 * The end-to-end harness may announce a shorter deadline, so that its cases of a cloud that
 * never answers end in seconds.
 */
export function announcedCloudDeadlineMs(): number | undefined {
  return (globalThis as { velbrookE2eCloudDeadlineMs?: number }).velbrookE2eCloudDeadlineMs;
}

/** The addresses of one deployment: every API under its cloud origin, the maker's pages fixed. */
export function cloudEnvironment(cloudApiOrigin: string, publicWebOrigin: string, cloudRequestDeadlineMs = CLOUD_REQUEST_DEADLINE_MS): AppEnvironment {
  return {
    cloudApiOrigin,
    authApiUrl: `${cloudApiOrigin}/api/v1`,
    protectionApiUrl: `${cloudApiOrigin}/api/v1`,
    tarnwellApi: `${cloudApiOrigin}/api/v1`,
    protectionPageUrl: 'https://velbrook.com/protection-active',
    publicWebOrigin,
    helpPageUrl: 'https://velbrook.com/help',
    supportPhone: '+1 (888) 555-0142',
    supportEmail: 'support@velbrook.com',
    webAddress: 'velbrook.com',
    cloudRequestDeadlineMs,
  };
}
