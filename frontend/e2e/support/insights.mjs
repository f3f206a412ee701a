// What the insights page's end-to-end tests share: opening the page signed in, pictures of
// one part of it, and the fake cloud's log read by method and path.
import { fileURLToPath } from 'node:url';
import { signIn, waitForPath } from './harness.mjs';

/** Signs in on a desktop page, forgets the requests of the sign-in and opens the insights page. */
export async function openInsights(world, query = '') {
  const page = await world.newPage({ desktop: true });
  await signIn(page, world.siteOrigin);
  await waitForPath(page, '/app/home');
  await world.cloud.clearLog();
  await page.goto(`${world.siteOrigin}/app/insights${query}`);
  await page.getByTestId('score-hero').waitFor();
  return page;
}

/** A picture of one element in full (the shown tab's body, say), beside the page-top pictures. */
export function pictureOf(locator, name) {
  return locator.screenshot({ path: fileURLToPath(new URL(`../../test-results/screenshots/${name}.png`, import.meta.url)) });
}

export const requestsTo = (log, method, path) => log.filter((entry) => entry.method === method && entry.path === path);
