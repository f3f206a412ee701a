// What the insights page's end-to-end tests share: opening the page signed in, pictures of
// one part of it, and the fake cloud's log read by method and path.
import { fileURLToPath } from 'node:url';
import { signIn, waitForPath } from './harness.mjs';

/**
 * Signs in on a desktop page, forgets the requests of the sign-in and opens the insights page;
 * `feed`, when given, is the service's feed that the page reads.
 */
export async function openInsights(world, query = '', feed = null) {
  const page = await world.newPage({ desktop: true });
  if (feed) await page.addInitScript((reply) => (window.__bridge.replies.get_feed = reply), feed);
  await signIn(page, world.siteOrigin);
  await waitForPath(page, '/app/home');
  // The home page asks for its own figures (the daily insights among them) as it opens.
  await page.getByTestId('recent-trades').waitFor();
  await world.cloud.quiet();
  await world.cloud.clearLog();
  await page.goto(`${world.siteOrigin}/app/insights${query}`);
  await page.getByTestId('score-hero').waitFor();
  return page;
}

/**
 * A picture of one element in full (the shown tab's body, say), beside the page-top pictures.
 * The page scrolls inside its own frame, so the window grows to hold the element while it is taken.
 */
export async function pictureOf(locator, name) {
  const page = locator.page();
  const viewport = page.viewportSize();
  const box = await locator.boundingBox();
  await page.setViewportSize({ width: viewport.width, height: Math.min(4000, viewport.height + Math.ceil(box?.height ?? 0)) });
  await locator.screenshot({ path: fileURLToPath(new URL(`../../test-results/screenshots/${name}.png`, import.meta.url)) });
  await page.setViewportSize(viewport);
}

/** A finished monthly report as the cloud hands it over. */
export const MONTH_REPORT = {
  id: 'r-1',
  month: '2026-05',
  facts: { ruleLocks: 3, selfStops: 2, rulesHeldSessions: 14, blockedAccessAttempts: 1 },
  percentages: { cleanSessionRate: 61, cleanSessions: 11, tradingSessions: 18 },
  estimates: [{ currency: 'USD', low: 1234.5, high: 2000, method: 'Replay of your own trades', limitations: 'Markets change.', evidenceCount: 4 }],
  period: { start: '2026-05-01', end: '2026-05-31' },
  disclosure: 'Estimates come from your history.',
  rules: [{ id: 'max_trades', value: 5 }],
};

export const requestsTo = (log, method, path) => log.filter((entry) => entry.method === method && entry.path === path);
