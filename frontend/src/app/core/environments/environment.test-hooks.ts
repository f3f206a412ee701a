import { AppEnvironment } from './app-environment';
import { RELEASE_CLOUD_ORIGIN, RELEASE_PUBLIC_WEB_ORIGIN, announcedCloudOrigin, cloudEnvironment } from './cloud-environment';

// Embedded in desktop builds with test hooks: the shell announces a loopback fake cloud when
// a test names one; without it the app talks to the released cloud.
export const environment: AppEnvironment = cloudEnvironment(announcedCloudOrigin() ?? RELEASE_CLOUD_ORIGIN, RELEASE_PUBLIC_WEB_ORIGIN);
