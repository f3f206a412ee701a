import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach } from 'node:test';
import { chromium } from 'playwright-core';
import { startNodeServer, waitFor } from './processes.mjs';
import { installTestBridge } from './test-bridge.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, '..', '..');
const FAKE_CLOUD = join(frontend, '..', 'testing', 'fakes', 'cloud-web', 'server.mjs');
const E2E_BUILD = join(frontend, 'dist', 'velbrook-e2e', 'browser');
const CHROMIUM = '/usr/bin/chromium';
/** Pictures of screens for a person to look at; the folder is not committed. */
const SCREENSHOTS = join(frontend, 'test-results', 'screenshots');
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
    // Trading times are US Eastern; a page in that zone shows them as the user reads them.
    timezoneId: 'America/New_York',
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
    cloudOrigin: cloud.origin,
    cloud: {
      requests: () => control('GET', '/requests'),
      reset: () => control('POST', '/reset'),
      clearLog: () => control('POST', '/clear-log'),
      script: (answer) => control('POST', '/script', answer),
      revokeAccessTokens: () => control('POST', '/revoke-access-tokens'),
      setState: (documents) => control('POST', '/state', documents),
      /** Standing answers by "METHOD /path[?query]", kept until reset. */
      answer: (answers) => control('POST', '/answers', answers),
      /** The server event stream: text written to every open stream, streams ended, streams counted. */
      sendEvent: (text) => control('POST', '/events/send', { text }),
      closeEvents: () => control('POST', '/events/close'),
      openEvents: () => control('GET', '/events/open').then((answer) => answer.streams),
      /** Waits until nothing new was logged for 600 ms: the screen opened before has sent its first requests. */
      async quiet() {
        let logged = -1;
        await waitFor(
          async () => {
            const count = (await control('GET', '/requests')).length;
            const settled = count === logged;
            logged = count;
            return settled;
          },
          { intervalMs: 600, what: 'a quiet fake cloud' },
        );
      },
    },

    /**
     * A new tab; with `desktop` the test host bridge is injected before any page script, and
     * `bridgeCalls` collects its commands across reloads. `cloudDeadlineMs` shortens how long
     * the page waits for a cloud answer (20 s otherwise).
     */
    async newPage({ desktop = false, cloudDeadlineMs } = {}) {
      const page = await browser.newPage();
      const bridgeCalls = [];
      await page.addInitScript(
        ({ origin, deadline }) => {
          window.velbrookE2eCloudOrigin = origin;
          if (deadline !== undefined) window.velbrookE2eCloudDeadlineMs = deadline;
        },
        { origin: cloud.origin, deadline: cloudDeadlineMs },
      );
      if (desktop) {
        await page.exposeFunction('__recordBridgeCall', (call) => void bridgeCalls.push(call));
        await page.addInitScript(installTestBridge);
      }
      return Object.assign(page, { bridgeCalls });
    },

    /** Forgets what earlier tests left in the site's storage (sessions, device id, rules). */
    async clearSiteStorage() {
      const page = await browser.newPage();
      await page.goto(`${site.origin}/assets/icon.svg`);
      await page.evaluate(() => {
        localStorage.clear();
        sessionStorage.clear();
      });
      await page.close();
    },

    async stop() {
      await browser.close();
      await Promise.all([cloud.stop(), site.stop()]);
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * The world of the suite this is called in: started before its first test, stopped after its
 * last, with the fake cloud reset and the site's storage cleared before each test. Its fields
 * are filled in once the suite has started.
 */
export function useWorld() {
  const world = {};
  before(async () => Object.assign(world, await startWorld()));
  after(async () => world.stop?.());
  beforeEach(async () => {
    await world.cloud.reset();
    await world.clearSiteStorage();
  });
  return world;
}

/** Saves a picture of the top of the page at 1100 x 760 (or `width` x 760) under test-results/screenshots. */
export async function screenshot(page, name, { width = 1100 } = {}) {
  await mkdir(SCREENSHOTS, { recursive: true });
  await page.setViewportSize({ width, height: 760 });
  await page.evaluate(() => {
    window.scrollTo(0, 0);
    document.querySelector('main')?.scrollTo(0, 0);
  });
  await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });
}

/** Saves a picture of one element of the page under test-results/screenshots. */
export async function screenshotElement(locator, name) {
  await mkdir(SCREENSHOTS, { recursive: true });
  await locator.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });
}

/** Keeps an image the page produced (PNG bytes) beside the screenshots. */
export async function savePicture(name, png) {
  await mkdir(SCREENSHOTS, { recursive: true });
  await writeFile(join(SCREENSHOTS, `${name}.png`), png);
}

export async function signIn(page, siteOrigin, { email, password } = TRADER) {
  await page.goto(`${siteOrigin}/login`);
  await page.getByTestId('login-email').fill(email);
  await page.getByTestId('login-password').fill(password);
  await page.getByTestId('login-submit').click();
}

/** The service requests a desktop page sent through daemon_send, of one type. */
export function serviceRequests(page, type) {
  return page.bridgeCalls
    .filter((call) => call.name === 'daemon_send' && call.args.request.type === type)
    .map((call) => call.args.request);
}

/** The trimmed text of every element a locator finds, in document order. */
export const texts = (locator) => locator.evaluateAll((nodes) => nodes.map((node) => node.textContent.trim()));

/**
 * Records the path and query of every address the page's main frame shows from now on, changes
 * through the history API included: a page may pass an address on before a test could read it.
 */
export function recordAddresses(page) {
  const addresses = [];
  page.on('framenavigated', (frame) => {
    if (frame !== page.mainFrame()) return;
    const url = new URL(frame.url());
    addresses.push(url.pathname + url.search);
  });
  return addresses;
}

export async function waitForPath(page, path) {
  await waitFor(() => new URL(page.url()).pathname === path, { what: `path ${path}, at ${page.url()}` });
}

export { waitFor };
