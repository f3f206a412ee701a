import { AppEnvironment } from './app-environment';

const cloudApiOrigin = 'https://api.velbrook.com';

export const environment: AppEnvironment = {
  cloudApiOrigin,
  authApiUrl: `${cloudApiOrigin}/api/v1`,
  protectionApiUrl: `${cloudApiOrigin}/api/v1`,
  tarnwellApi: `${cloudApiOrigin}/api/v1`,
  protectionPageUrl: 'https://velbrook.com/protection-active',
  publicWebOrigin: 'https://app.velbrook.com',
  helpPageUrl: 'https://velbrook.com/help',
  supportPhone: '+1 (888) 555-0142',
  supportEmail: 'support@velbrook.com',
  webAddress: 'velbrook.com',
};
