import { AppEnvironment } from './app-environment';
import { RELEASE_CLOUD_ORIGIN, RELEASE_PUBLIC_WEB_ORIGIN, cloudEnvironment } from './cloud-environment';

export const environment: AppEnvironment = cloudEnvironment(RELEASE_CLOUD_ORIGIN, RELEASE_PUBLIC_WEB_ORIGIN);
