// Fixtures and steps shared by the broker tests.
import { signIn, waitForPath } from './harness.mjs';

export const FEED_WITH_ACCOUNT = {
  type: 'feed',
  connected: true,
  authenticated: true,
  broker: 'tradovate',
  pnl: -120.5,
  trade_count: 3,
  accounts: [{ id: 4242, name: 'DEMO4242', balance: 50250.75, pnl: -120.5, login: 'tradovate/4242/demo', broker: 'tradovate', demo: true }],
  last_error: null,
};

export const SNAPTRADE_WEBULL = {
  id: 'conn/web 1',
  credential_id: 'cred-web',
  broker: 'snaptrade',
  account_number: 'a1b2c3d4e5',
  name: 'Webull Margin 88120',
  is_connected: true,
  environment: 'live',
  independent: false,
  balance: 1200,
  daily_pnl: 35.25,
};

/**
 * Signs in on a desktop page whose service answers `feed`, then opens `path`. With `clock` the
 * page's timers run on Playwright's clock, so a test can jump over long waits with runFor.
 */
export async function openSignedIn(world, path, { feed, clock = false } = {}) {
  const page = await world.newPage({ desktop: true });
  if (clock) await page.clock.install();
  if (feed) await page.addInitScript((reply) => (window.__bridge.replies.get_feed = reply), feed);
  await signIn(page, world.siteOrigin);
  await waitForPath(page, '/app/home');
  await page.goto(`${world.siteOrigin}${path}`);
  return page;
}
