// What a user meets on the rules page beyond its logic: the lock banner stays on screen while
// the page scrolls, switched-off fields look disabled, and a plain browser explains in words
// why the service was not told of a change.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { screenshot, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';

const HOUR = 3600 * 1000;

async function openRules(page, world) {
  await signIn(page, world.siteOrigin);
  await waitForPath(page, '/app/home');
  await page.getByRole('link', { name: 'Rules' }).first().click();
  await waitForPath(page, '/app/rules');
  await page.getByTestId('toggle-max_daily_loss').waitFor();
}

/** The look of a field that a user would notice: its colours and the pointer over it. */
const fieldLook = (locator) =>
  locator.evaluate((field) => {
    const style = getComputedStyle(field);
    return { background: style.backgroundColor, color: style.color, cursor: style.cursor };
  });

describe('rules page as a user sees it', () => {
  const world = useWorld();

  it('keeps the lock banner at the top while the page scrolls to its end, in light and dark', async () => {
    const until = new Date(Date.now() + 3 * HOUR).toISOString();
    await world.cloud.setState({
      deviceConnections: [
        { login: 'tradovate/abc/live', broker: 'tradovate', demo: false },
        { login: 'ninjatrader/def/live', broker: 'ninjatrader', demo: false },
      ],
      lock: { locked: false, groupLocks: [{ group: 'tradovate', locked: true, reason: 'breach', until, version: 1 }] },
    });
    const page = await world.newPage({ desktop: true });
    await page.setViewportSize({ width: 1280, height: 800 });
    await openRules(page, world);
    const title = page.getByTestId('lock-banner');
    await title.waitFor();

    for (const theme of ['light', 'dark']) {
      await page.evaluate((dark) => document.documentElement.classList.toggle('dark', dark), theme === 'dark');
      await page.evaluate(() => {
        const main = document.querySelector('main');
        main.scrollTo(0, main.scrollHeight);
        window.scrollTo(0, document.body.scrollHeight);
      });
      await waitFor(async () => (await page.evaluate(() => document.querySelector('main').scrollTop)) > 0, {
        what: 'the content scrolled',
      });
      const box = await title.boundingBox();
      assert.ok(box && box.y >= 0 && box.y < 120, `${theme}: banner top at ${box?.y}`);
      await page.screenshot({ path: `test-results/screenshots/rules-page-locked-scrolled-${theme}.png` });
    }
    await page.close();
  });

  it('shows a switched-off rule field as disabled, unlike a live one', async () => {
    const page = await world.newPage({ desktop: true });
    await openRules(page, world);
    const field = page.getByTestId('value-max_daily_loss');
    assert.equal(await page.getByTestId('toggle-max_daily_loss').getAttribute('aria-checked'), 'false');
    assert.equal(await field.isDisabled(), true);
    const disabledLook = await fieldLook(field);

    await page.getByTestId('toggle-max_daily_loss').click();
    await waitFor(async () => !(await field.isDisabled()), { what: 'the field enabled' });
    const liveLook = await fieldLook(field);
    assert.notDeepEqual(disabledLook, liveLook);
    assert.equal(disabledLook.cursor, 'not-allowed');

    for (const theme of ['light', 'dark']) {
      await page.evaluate((dark) => document.documentElement.classList.toggle('dark', dark), theme === 'dark');
      await screenshot(page, `rules-page-${theme}`);
    }
    await page.close();
  });

  it('tells a plain-browser user that only the desktop app reaches the service', async () => {
    const page = await world.newPage();
    const warnings = [];
    page.on('console', (message) => warnings.push(message.text()));
    await openRules(page, world);
    await page.getByTestId('toggle-max_trades').click();
    await page.getByTestId('save-rules').click();
    const error = page.getByTestId('rules-error');
    await error.waitFor();
    assert.equal(
      await error.innerText(),
      "This browser can't reach the protection service on your computer — only the Velbrook desktop app can.",
    );
    await waitFor(() => warnings.some((text) => text.startsWith('Rules not sent to the protection service:')), {
      what: 'the technical text in the log',
    });
    await page.close();
  });
});
