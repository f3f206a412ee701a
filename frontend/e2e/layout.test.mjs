// How the signed-in pages sit in the desktop window under a lock: the coach panel that opens
// lies over a narrow page instead of squeezing it, the tables keep the columns that matter in
// view at the window's default 1100 px and at 1024 px, and another page opens at its top.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { FEED_WITH_ACCOUNT, SNAPTRADE_WEBULL } from './support/brokers.mjs';
import { screenshot, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { closedTrades } from './support/trades.mjs';

const HOUR = 3_600_000;
const WIDTHS = [1100, 1024];

const TRADES = closedTrades(30);

/** The page area's own width and whether its content is wider than it (a sideways scroll bar). */
const pageArea = (page) =>
  page.evaluate(() => {
    const main = document.querySelector('main');
    return { width: main.getBoundingClientRect().width, overflows: main.scrollWidth > main.clientWidth };
  });

/** Which of the named header cells of a table lie wholly inside the window. */
const visibleHeaders = (page, table, names) =>
  page.evaluate(
    ([selector, wanted]) => {
      const cells = [...document.querySelector(selector).querySelectorAll('th')];
      return wanted.filter((name) => {
        const cell = cells.find((th) => th.textContent.trim().toLowerCase().startsWith(name.toLowerCase()));
        if (!cell) return false;
        const box = cell.getBoundingClientRect();
        return box.width > 0 && box.left >= 0 && box.right <= window.innerWidth;
      });
    },
    [table, names],
  );

/** Header cells whose text runs into the next cell's. */
const crowdedHeaders = (page, table) =>
  page.evaluate((selector) => {
    const cells = [...document.querySelector(selector).querySelectorAll('th')];
    return cells.filter((th) => th.scrollWidth > th.clientWidth + 1).map((th) => th.textContent.trim());
  }, table);

describe('page layout in the desktop window', () => {
  const world = useWorld();

  it('keeps the locked dashboard, the journal and the brokers page whole at 1100 and 1024 px', async () => {
    const until = new Date(Date.now() + 3 * HOUR).toISOString();
    await world.cloud.setState({
      trades: TRADES,
      connections: [SNAPTRADE_WEBULL],
      deviceConnections: [
        { login: 'tradovate/4242/demo', broker: 'tradovate', demo: true },
        { login: 'ninjatrader/def/live', broker: 'ninjatrader', demo: false },
      ],
      lock: { locked: false, groupLocks: [{ group: 'tradovate', locked: true, reason: 'breach', until, version: 1 }] },
    });
    const page = await world.newPage({ desktop: true });
    await page.addInitScript((reply) => (window.__bridge.replies.get_feed = reply), FEED_WITH_ACCOUNT);
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    const problems = [];
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 760 });

      await page.goto(`${world.siteOrigin}/app/home`);
      await page.getByTestId('coach-panel').waitFor();
      await page.getByTestId('home-connections').locator('table tbody tr').first().waitFor();
      const withPanel = await pageArea(page);
      await screenshot(page, `locked-dashboard-${width}`, { width });
      await page.getByTestId('coach-close').click();
      await page.getByTestId('coach-panel').waitFor({ state: 'detached' });
      const withoutPanel = await pageArea(page);
      if (withPanel.width !== withoutPanel.width) problems.push(`${width}: the coach panel narrows the dashboard to ${withPanel.width} px`);
      if (withPanel.overflows) problems.push(`${width}: the dashboard scrolls sideways`);
      const connections = '[data-testid="home-connections"] table';
      for (const header of await crowdedHeaders(page, connections)) problems.push(`${width}: dashboard header "${header}" runs over`);

      // Within the app, so the coach panel stays closed.
      await page.getByRole('link', { name: 'Journal' }).first().click();
      await page.getByTestId('journal-row').first().waitFor();
      await screenshot(page, `journal-${width}`, { width });
      const journalColumns = ['Symbol', 'Side', 'Result', 'Net P&L'];
      const shownJournal = await visibleHeaders(page, '[data-testid="journal-table"]', journalColumns);
      if (shownJournal.length !== journalColumns.length) problems.push(`${width}: journal shows only ${shownJournal.join(', ')}`);
      if ((await pageArea(page)).overflows) problems.push(`${width}: the journal scrolls sideways`);

      await page.getByRole('link', { name: 'Brokers' }).first().click();
      await waitFor(async () => (await page.getByTestId('connection-row').count()) >= 2, { what: 'the connection rows' });
      await page.getByTestId('catalogue-table').waitFor();
      await screenshot(page, `brokers-${width}`, { width });
      const brokerColumns = ['Broker', 'Account', 'Balance', 'P&L', 'Status', 'Enforce', 'Manage'];
      const shownBrokers = await visibleHeaders(page, '[data-testid="connections"] table', brokerColumns);
      if (shownBrokers.length !== brokerColumns.length) problems.push(`${width}: connections show only ${shownBrokers.join(', ')}`);
      const catalogueColumns = ['Integrations', 'How we protect you'];
      const shownCatalogue = await visibleHeaders(page, '[data-testid="catalogue-table"]', catalogueColumns);
      if (shownCatalogue.length !== catalogueColumns.length) problems.push(`${width}: the catalogue shows only ${shownCatalogue.join(', ')}`);
      if ((await pageArea(page)).overflows) problems.push(`${width}: the brokers page scrolls sideways`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('opens another page at its top, wherever the last one was scrolled to', async () => {
    await world.cloud.setState({ trades: TRADES });
    const page = await world.newPage({ desktop: true });
    await page.setViewportSize({ width: 1100, height: 760 });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.getByRole('link', { name: 'Journal' }).first().click();
    await page.getByTestId('journal-row').first().waitFor();
    const scrollTop = () => page.evaluate(() => document.querySelector('main').scrollTop);
    await page.evaluate(() => document.querySelector('main').scrollTo(0, 600));
    await waitFor(async () => (await scrollTop()) > 0, { what: 'the journal scrolled' });
    await page.getByRole('link', { name: 'Rules' }).first().click();
    await waitForPath(page, '/app/rules');
    await page.getByTestId('toggle-max_daily_loss').waitFor();
    assert.equal(await scrollTop(), 0);
    await page.close();
  });
});
