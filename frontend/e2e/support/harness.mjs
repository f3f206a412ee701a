import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startNodeServer, waitFor } from './processes.mjs';
import { installTestBridge } from './test-bridge.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, '..', '..');
const FAKE_CLOUD = join(frontend, '..', 'testing', 'fakes', 'cloud-web', 'server.mjs');
const E2E_BUILD = join(frontend, 'dist', 'velbrook-e2e', 'browser');
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export const TRADER = { email: 'trader@example.com', password: 'correct-horse' };

/**
 * One test file's world: the fake cloud, the e2e build served on its own origin, and a
 * Chromium with a fresh profile. Every page gets the fake cloud's origin before it loads.
 */
export async function startWorld() {
  const cloud = await startNodeServer(FAKE_CLOUD);
  const site = await startNodeServer(join(here, 'static-server.mjs'), [E2E_BUILD]);
  const profile = await mkdtemp(join(tmpdir(), 'velbrook-e2e-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
  });

  const control = async (method, path, body) => {
    const response = await fetch(`${cloud.origin}/__control${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`control ${path} answered ${response.status}`);
    return response.json();
  };

  return {
    siteOrigin: site.origin,
    cloud: {
      requests: () => control('GET', '/requests'),
      reset: () => control('POST', '/reset'),
      clearLog: () => control('POST', '/clear-log'),
      script: (answer) => control('POST', '/script', answer),
      revokeAccessTokens: () => control('POST', '/revoke-access-tokens'),
      setState: (documents) => control('POST', '/state', documents),
    },

    /** A new tab; with `desktop` the test host bridge is injected before any page script. */
    async newPage({ desktop = false } = {}) {
      const page = await browser.newPage();
      await page.addInitScript((origin) => {
        window.velbrookE2eCloudOrigin = origin;
      }, cloud.origin);
      if (desktop) await page.addInitScript(installTestBridge);
      return page;
    },

    async stop() {
      await browser.close();
      await Promise.all([cloud.stop(), site.stop()]);
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export async function signIn(page, siteOrigin, { email, password } = TRADER) {
  await page.goto(`${siteOrigin}/login`);
  await page.getByTestId('login-email').fill(email);
  await page.getByTestId('login-password').fill(password);
  await page.getByTestId('login-submit').click();
}

export async function waitForPath(page, path) {
  await waitFor(() => new URL(page.url()).pathname === path, { what: `path ${path}, at ${page.url()}` });
}

export { waitFor };
