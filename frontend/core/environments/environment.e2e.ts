import { AppEnvironment } from './app-environment';

// The end-to-end harness starts the fake cloud on a free loopback port and announces
// that origin through an init script before the page loads; the fixed port is the
// fallback when the page is opened by hand against a fake started on that port.
const announced = (globalThis as { velbrookE2eCloudOrigin?: string }).velbrookE2eCloudOrigin;
const cloudApiOrigin = announced ?? 'http://127.0.0.1:4310';

export const environment: AppEnvironment = {
  cloudApiOrigin,
  authApiUrl: `${cloudApiOrigin}/api/v1`,
  protectionApiUrl: `${cloudApiOrigin}/api/v1`,
  tarnwellApi: `${cloudApiOrigin}/api/v1`,
  protectionPageUrl: 'https://velbrook.com/protection-active',
  publicWebOrigin: 'https://app.velbrook.test',
  helpPageUrl: 'https://velbrook.com/help',
  supportPhone: '+1 (888) 555-0142',
  supportEmail: 'support@velbrook.com',
  webAddress: 'velbrook.com',
};
