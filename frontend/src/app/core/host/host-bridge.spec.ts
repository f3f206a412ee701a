import { afterEach, describe, expect, it } from 'vitest';
import { invokeHost, isDesktopHost, isDesktopOnlyFeatureAllowed, isNativeMobileHost } from './host-bridge';

describe('host tests', () => {
  afterEach(() => {
    delete window.DesktopHostBridge;
    delete window.VbkNative;
  });

  it.each([
    ['a plain browser', false, false, { desktop: false, desktopOnly: false, mobile: false }],
    ['the desktop host', true, false, { desktop: true, desktopOnly: true, mobile: false }],
    ['the mobile host', false, true, { desktop: false, desktopOnly: false, mobile: true }],
    ['both bridges', true, true, { desktop: true, desktopOnly: false, mobile: true }],
  ])('%s', (_name, desktop, mobile, expected) => {
    if (desktop) window.DesktopHostBridge = { invoke: async () => null };
    if (mobile) window.VbkNative = {};
    expect({ desktop: isDesktopHost(), desktopOnly: isDesktopOnlyFeatureAllowed(), mobile: isNativeMobileHost() }).toEqual(expected);
  });

  it('fails a command at once without the desktop bridge', async () => {
    await expect(invokeHost('secure_session_load')).rejects.toThrow('desktop host bridge is not available');
  });

  it('passes the host rejection text on unchanged', async () => {
    window.DesktopHostBridge = { invoke: () => Promise.reject('open browser: no handler') };
    await expect(invokeHost('open_url', { url: 'x' })).rejects.toBe('open browser: no handler');
  });
});
