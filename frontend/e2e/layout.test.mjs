// How the signed-in pages sit in the desktop window under a lock: the coach panel that opens
// with a lock sits beside the page where the window has room for both, and elsewhere stays a
// button, so the page keeps a readable width; the tables keep the columns and actions
// that matter in view at the window's default 1100 px and at 1024 px, and another page opens at
// its top.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { FEED_WITH_ACCOUNT, SNAPTRADE_WEBULL } from './support/brokers.mjs';
import { screenshot, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { closedTrades } from './support/trades.mjs';

const HOUR = 3_600_000;
const WIDTHS = [1100, 1024];
/** The narrowest the desktop window can be made. */
const NARROWEST_WINDOW_PX = 800;
/** Pages to scroll to their end, each with what shows once its content has loaded. */
const PAGES_WITH_CONTENT = [
  ['home', 'connection-row'],
  ['rules', 'toggle-max_trades'],
  ['brokers', 'catalogue-action'],
  ['journal', 'journal-row'],
];
/** The narrowest page area that still reads well beside the sidebar. */
const READABLE_PX = 560;

const TRADES = closedTrades(30);

/** The width the page area leaves its content (inside its padding) and whether the content is wider (a sideways scroll bar). */
const pageArea = (page) =>
  page.evaluate(() => {
    const main = document.querySelector('main');
    const style = getComputedStyle(main);
    const width = main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return { width, overflows: main.scrollWidth > main.clientWidth };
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

/**
 * What the open coach panel (or its button) lies over: the page's controls and the lock banner's
 * release time, each by the part of it on screen (what a scrolling box around it clips is not).
 */
const coveredByPanel = (page, coach = 'coach-panel') =>
  page.evaluate((testId) => {
    const panel = document.querySelector(`[data-testid="${testId}"]`).getBoundingClientRect();
    const shown = (node) => {
      let { left, top, right, bottom } = node.getBoundingClientRect();
      for (let box = node.parentElement; box; box = box.parentElement) {
        const style = getComputedStyle(box);
        if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
        const clip = box.getBoundingClientRect();
        [left, top, right, bottom] = [Math.max(left, clip.left), Math.max(top, clip.top), Math.min(right, clip.right), Math.min(bottom, clip.bottom)];
      }
      return { left, top, right, bottom };
    };
    const targets = document.querySelectorAll('main a, main button, main input, main select, [data-testid="lock-banner"] *');
    return [...targets]
      .filter((node) => {
        const box = shown(node);
        const overlaps = box.right > panel.left && box.left < panel.right && box.bottom > panel.top && box.top < panel.bottom;
        return box.right > box.left && box.bottom > box.top && box.bottom > 0 && box.top < window.innerHeight && overlaps;
      })
      .map((node) => (node.textContent.trim() || node.getAttribute('aria-label') || node.dataset.testid || node.tagName).slice(0, 40));
  }, coach);

/** Scroll steps through the page area, its end included: what passes under the coach button while the page scrolls. */
const SCROLL_STEP_PX = 60;
const MAX_SCROLL_STEPS = 200;

/** What the coach button covers at any place the page area is scrolled to, from its top to its end. */
async function coveredWhileScrolled(page) {
  const covered = new Set();
  for (let step = 0; step <= MAX_SCROLL_STEPS; step += 1) {
    const atEnd = await page.evaluate((top) => {
      const main = document.querySelector('main');
      main.scrollTop = top;
      return main.scrollTop + main.clientHeight >= main.scrollHeight - 1;
    }, step * SCROLL_STEP_PX);
    for (const name of await coveredByPanel(page, 'coach-button')) covered.add(name);
    if (atEnd) break;
  }
  return [...covered];
}

/** Neighbours in a vertical stack (space-y-*) of the page that touch: the stack's gap did not reach them. */
const touchingInStacks = (page) =>
  page.evaluate(() => {
    const touching = [];
    for (const stack of document.querySelectorAll('main [class*="space-y-"]')) {
      // A component's host may be an inline box around its content: measure what it draws.
      const drawn = (child) => (child.matches(':not(:defined)') && child.firstElementChild) || child;
      const children = [...stack.children].filter((child) => drawn(child).getBoundingClientRect().height > 0);
      for (let i = 1; i < children.length; i += 1) {
        const gap = drawn(children[i]).getBoundingClientRect().top - drawn(children[i - 1]).getBoundingClientRect().bottom;
        if (gap < 1) touching.push(`"${children[i - 1].textContent.trim().slice(0, 30)}" and "${children[i].textContent.trim().slice(0, 30)}" (${gap} px)`);
      }
    }
    return touching;
  });

/** Catalogue actions that are not wholly in view inside their table's frame. */
const cutActions = (page) =>
  page.evaluate(() => {
    const frame = document.querySelector('[data-testid="catalogue-table"]').parentElement.getBoundingClientRect();
    return [...document.querySelectorAll('[data-testid="catalogue-action"]')]
      .filter((node) => {
        const box = node.getBoundingClientRect();
        return box.left < frame.left || box.right > Math.min(frame.right, window.innerWidth);
      })
      .map((node) => node.textContent.trim());
  });

/** Header cells whose text runs into the next cell's. */
const crowdedHeaders = (page, table) =>
  page.evaluate((selector) => {
    const cells = [...document.querySelector(selector).querySelectorAll('th')];
    return cells.filter((th) => th.scrollWidth > th.clientWidth + 1).map((th) => th.textContent.trim());
  }, table);

describe('page layout in the desktop window', () => {
  const world = useWorld();

  it('keeps the locked dashboard, the journal and the brokers page whole at 1100 and 1024 px, and every page clear of the coach button wherever it is scrolled', async () => {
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
      // No room beside the page: the lock leaves the coach a button, and the page keeps its width.
      await page.getByTestId('coach-button').waitFor();
      await page.getByTestId('home-connections').locator('table tbody tr').first().waitFor({ state: 'attached' });
      await screenshot(page, `locked-dashboard-${width}`, { width });
      if ((await page.getByTestId('coach-panel').count()) !== 0) problems.push(`${width}: the coach panel opened by itself with no room`);
      const button = await page.getByTestId('coach-button').boundingBox();
      if (button.x + button.width < width - 40) problems.push(`${width}: the coach button is not at the window's right edge`);
      if ((await pageArea(page)).width < READABLE_PX) problems.push(`${width}: the dashboard is ${(await pageArea(page)).width} px wide`);
      if ((await pageArea(page)).overflows) problems.push(`${width}: the dashboard scrolls sideways`);
      // Opened by the trader, it lies over the page, which keeps its width.
      await page.getByTestId('coach-button').click();
      await page.getByTestId('coach-panel').waitFor();
      await screenshot(page, `locked-dashboard-coach-${width}`, { width });
      if ((await pageArea(page)).width < READABLE_PX) problems.push(`${width}: the open coach squeezes the dashboard`);
      await page.getByTestId('coach-close').click();
      await page.getByTestId('coach-panel').waitFor({ state: 'detached' });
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
      const cut = await cutActions(page);
      if (cut.length > 0) problems.push(`${width}: ${cut.length} catalogue actions cut, "${cut[0]}" first`);
      if ((await pageArea(page)).overflows) problems.push(`${width}: the brokers page scrolls sideways`);
    }
    // Wherever it is scrolled, to its end included, no control of a page passes under the coach
    // button; also in the narrowest window, where the button sits higher.
    for (const width of [...WIDTHS, NARROWEST_WINDOW_PX]) {
      await page.setViewportSize({ width, height: 760 });
      for (const [path, loaded] of PAGES_WITH_CONTENT) {
        await page.goto(`${world.siteOrigin}/app/${path}`);
        await page.getByTestId('coach-button').waitFor();
        await page.getByTestId(loaded).first().waitFor({ state: 'attached' });
        for (const covered of await coveredWhileScrolled(page)) problems.push(`${width}: the coach button covers "${covered}" on ${path}`);
      }
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps the locked dashboard readable beside the coach panel where the window has room for both', async () => {
    const until = new Date(Date.now() + 3 * HOUR).toISOString();
    await world.cloud.setState({
      // One of two brokers locked: the dashboard stays on screen under the lock banner.
      deviceConnections: [
        { login: 'tradovate/4242/demo', broker: 'tradovate', demo: true },
        { login: 'ninjatrader/def/live', broker: 'ninjatrader', demo: false },
      ],
      lock: { locked: false, groupLocks: [{ group: 'tradovate', locked: true, reason: 'breach', until, version: 1 }] },
    });
    const page = await world.newPage({ desktop: true });
    await page.setViewportSize({ width: 1280, height: 760 });
    await page.addInitScript((reply) => (window.__bridge.replies.get_feed = reply), FEED_WITH_ACCOUNT);
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.getByTestId('coach-panel').waitFor();
    await page.getByTestId('lock-banner-release').waitFor();
    await screenshot(page, 'locked-dashboard-1280', { width: 1280 });
    // Opened by the lock, not by the trader: the focus stays out of it.
    assert.equal(await page.getByTestId('coach-panel').evaluate((node) => node.contains(document.activeElement)), false);
    assert.deepEqual(await coveredByPanel(page), []);
    // The panel runs the window's whole height, from its top.
    const panel = await page.getByTestId('coach-panel').boundingBox();
    assert.deepEqual([panel.y, panel.height], [0, 760]);
    assert.ok((await pageArea(page)).width >= READABLE_PX, `the dashboard is ${(await pageArea(page)).width} px wide`);
    await page.close();
  });

  it('keeps the setup wizard and its Next button clear of the coach at 1100 and 1024 px', async () => {
    const until = new Date(Date.now() + 3 * HOUR).toISOString();
    await world.cloud.setState({
      onboarding: { status: 'in_progress', currentStep: 1, completedSteps: [] },
      deviceConnections: [
        { login: 'tradovate/4242/demo', broker: 'tradovate', demo: true },
        { login: 'ninjatrader/def/live', broker: 'ninjatrader', demo: false },
      ],
      lock: { locked: false, groupLocks: [{ group: 'tradovate', locked: true, reason: 'breach', until, version: 1 }] },
    });
    const page = await world.newPage({ desktop: true });
    // Narrow from the start: a lock that begins in a wide window opens the panel beside the page.
    await page.setViewportSize({ width: WIDTHS[0], height: 760 });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/setup');
    const problems = [];
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 760 });
      await page.getByTestId('coach-button').waitFor();
      await page.getByTestId('setup-next').waitFor();
      await screenshot(page, `setup-wizard-${width}`, { width });
      for (const covered of await coveredByPanel(page, 'coach-button')) problems.push(`${width}: the coach button covers "${covered}"`);
      if ((await pageArea(page)).overflows) problems.push(`${width}: the wizard scrolls sideways`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps the rules page in place when a change waits to be saved, with Save in view', async () => {
    const page = await world.newPage({ desktop: true });
    await page.setViewportSize({ width: 1024, height: 760 });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.getByRole('link', { name: 'Rules' }).first().click();
    const toggle = page.getByTestId('toggle-max_trades');
    await toggle.scrollIntoViewIfNeeded();
    const before = await toggle.boundingBox();
    await toggle.click();
    await page.getByTestId('unsaved-banner').waitFor();
    assert.equal((await toggle.boundingBox()).y, before.y);
    const save = await page.getByTestId('save-rules').boundingBox();
    assert.ok(save.y >= 0 && save.y + save.height <= 760, `Save at ${save.y}`);
    await screenshot(page, 'rules-unsaved-1024', { width: 1024 });
    await page.close();
  });

  it('keeps a gap between the cards, steps and buttons of every stack on home, the Tradovate page and setup', async () => {
    await world.cloud.setState({
      trades: TRADES,
      deviceConnections: [{ login: 'tradovate/4242/demo', broker: 'tradovate', demo: true }],
    });
    const page = await world.newPage({ desktop: true });
    await page.setViewportSize({ width: 1100, height: 760 });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    const problems = [];
    await page.getByTestId('home-connections').locator('table tbody tr').first().waitFor({ state: 'attached' });
    await page.getByTestId('this-month').waitFor();
    for (const touch of await touchingInStacks(page)) problems.push(`home: ${touch}`);
    await world.cloud.setState({ deviceConnections: [] });
    await page.goto(`${world.siteOrigin}/app/brokers/tradovate`);
    await page.getByTestId('desktop-sign-in').waitFor();
    for (const touch of await touchingInStacks(page)) problems.push(`Tradovate page: ${touch}`);
    // From the history import, which the fake completes at once, on to step 5 with its starting plan.
    await world.cloud.setState({
      deviceConnections: [{ login: 'tradovate/4242/demo', broker: 'tradovate', demo: true }],
      onboarding: { status: 'in_progress', currentStep: 4, completedSteps: [1, 2, 3] },
    });
    await page.goto(`${world.siteOrigin}/app/setup`);
    await page.getByTestId('setup-next').waitFor();
    await waitFor(async () => (await page.getByTestId('setup-card').getAttribute('data-step')) === '5', { what: 'setup step 5' });
    await screenshot(page, 'setup-step-5-1100', { width: 1100 });
    await page.getByTestId('setup-card').locator('h3').first().waitFor();
    for (const touch of await touchingInStacks(page)) problems.push(`setup step 5: ${touch}`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('sets every page in one frame: the same left edge and width at 1100 and 1440 px', async () => {
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    const pages = ['home', 'brokers', 'brokers/tradovate', 'rules', 'journal', 'insights', 'partners', 'settings'];
    const frames = [];
    for (const width of [1100, 1440]) {
      await page.setViewportSize({ width, height: 760 });
      for (const path of pages) {
        await page.goto(`${world.siteOrigin}/app/${path}`);
        await page.locator('main h1, main [data-testid="back-to-brokers"]').first().waitFor();
        // The routed page's own box: the first element of the component after the router outlet.
        const box = await page.evaluate(() => {
          const { left, width } = document.querySelector('main router-outlet + *').firstElementChild.getBoundingClientRect();
          return `${Math.round(left)}+${Math.round(width)}`;
        });
        frames.push(`${width}: ${box}`);
      }
      if (width === 1100) await screenshot(page, 'settings-frame-1100', { width });
    }
    const expected = [1100, 1440].flatMap((width) => pages.map(() => frames.find((frame) => frame.startsWith(`${width}:`))));
    assert.deepEqual(frames, expected, pages.join(', '));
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
