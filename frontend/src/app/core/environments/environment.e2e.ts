import { AppEnvironment } from './app-environment';
import { announcedCloudDeadlineMs, announcedCloudOrigin, cloudEnvironment } from './cloud-environment';

// The end-to-end harness starts the fake cloud on a free loopback port and announces
// that origin through an init script before the page loads; the fixed port is the
// fallback when the page is opened by hand against a fake started on that port.
export const environment: AppEnvironment = cloudEnvironment(
  announcedCloudOrigin() ?? 'http://127.0.0.1:4310',
  'https://app.velbrook.test',
  announcedCloudDeadlineMs(),
);
