// The sign-in screen arrives drawn: the build renders it into its own page (/login), which paints
// before the app's scripts have run. It answers from that first frame: what is typed and pressed
// on it before the app takes it over stays where the user put it, and the app, taking over those
// very elements, replays it. Every other page is the one the app draws itself.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { TRADER, savePicture, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';

const TITLE = '[data-testid="auth-title"]';

describe('the sign-in screen drawn at build time', () => {
  const world = useWorld();

  /** A page whose scripts never load: what the browser paints from the page alone. */
  async function withoutScripts(path, { dark = false } = {}) {
    const page = await world.newPage();
    if (dark) await page.addInitScript(() => localStorage.setItem('theme', 'dark'));
    await page.route(/\.js$/, (route) => route.abort());
    await page.goto(`${world.siteOrigin}${path}`);
    return page;
  }

  /** What the window shows once the fonts in use have loaded. */
  async function picture(page, width) {
    await page.setViewportSize({ width, height: 760 });
    await page.evaluate(() => document.fonts.ready);
    return page.screenshot();
  }

  // The app drops the hydration mark of each element it takes over, the root's last.
  const takenOver = (page) =>
    waitFor(() => page.evaluate(() => !document.querySelector('app-root').hasAttribute('ngh')), { what: 'the app taking over the page' });

  /** A page on /login whose app script is held back until `release` is called. */
  async function heldBack() {
    const page = await world.newPage();
    const errors = [];
    page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
    page.on('pageerror', (failure) => errors.push(failure.message));
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route(/\/main-[^/]*\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    // Neither the load event nor DOMContentLoaded comes while a module script is held.
    await page.goto(`${world.siteOrigin}/login`, { waitUntil: 'commit' });
    // The screen as it first shows: drawn, its e-mail field focused.
    await waitFor(() => page.evaluate(() => document.activeElement?.dataset.testid === 'login-email'), { what: 'the e-mail field focused' });
    return { page, errors, release };
  }

  /** Clicks the middle of an element as a hand would, whether or not anything listens to it yet. */
  async function press(page, testId) {
    const box = await page.getByTestId(testId).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  }

  const logins = async () => (await world.cloud.requests()).filter((entry) => entry.method === 'POST' && entry.path === '/auth/login');

  it('paints from the page alone on /login, and nothing on a page the app draws itself', async () => {
    const cases = [
      ['/login', true],
      ['/register', false],
      ['/app/home', false],
      ['/', false],
    ];
    for (const [path, drawn] of cases) {
      const page = await withoutScripts(path);
      assert.equal(await page.locator(TITLE).count(), drawn ? 1 : 0, path);
      if (drawn) assert.equal(await page.locator(TITLE).innerText(), 'Welcome back');
      await page.close();
    }
  });

  it('looks exactly as it does once the app has taken it over, wide and narrow, light and dark', async () => {
    for (const dark of [false, true]) {
      for (const width of [1100, 700]) {
        const still = await withoutScripts('/login', { dark });
        const stillPicture = await picture(still, width);
        await still.close();

        const app = await world.newPage();
        if (dark) await app.addInitScript(() => localStorage.setItem('theme', 'dark'));
        await app.goto(`${world.siteOrigin}/login`);
        await takenOver(app);
        const appPicture = await picture(app, width);
        await app.close();

        const name = `sign-in-drawn-${dark ? 'dark' : 'light'}-${width}`;
        if (!stillPicture.equals(appPicture)) {
          await savePicture(name, stillPicture);
          await savePicture(`${name}-app`, appPicture);
        }
        assert.ok(stillPicture.equals(appPicture), `${name}: the drawn screen differs from the app's (pictures saved)`);
      }
    }
  });

  it('is taken over element for element, without an error, and then answers', async () => {
    const { page, errors, release } = await heldBack();
    const drawnElements = ['[data-testid="auth-title"]', '[data-testid="login-email"]', '[data-testid="login-submit"]'];
    await page.evaluate((selectors) => {
      window.drawn = selectors.map((selector) => document.querySelector(selector));
    }, drawnElements);

    release();
    await takenOver(page);
    const kept = await page.evaluate(
      (selectors) => selectors.map((selector, i) => window.drawn[i] !== null && document.querySelector(selector) === window.drawn[i]),
      drawnElements,
    );
    assert.deepEqual(kept, [true, true, true], 'the title, the field and the button are the elements drawn at build time');
    await page.getByTestId('login-email').fill('not-an-email');
    await page.getByTestId('login-submit').click();
    await page.getByTestId('login-email-error').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('signs in once with what was typed and pressed before the app took over', async () => {
    const pressesOfSignIn = [
      ['Enter in the password field', (page) => page.keyboard.press('Enter')],
      ['a click on "Sign in"', (page) => press(page, 'login-submit')],
      ['two clicks on "Sign in"', async (page) => (await press(page, 'login-submit'), press(page, 'login-submit'))],
    ];
    for (const [name, pressSignIn] of pressesOfSignIn) {
      await world.cloud.clearLog();
      // Keys only: the screen opens with the focus in its e-mail field.
      const { page, release } = await heldBack();
      await page.keyboard.type(TRADER.email);
      await page.keyboard.press('Tab');
      await page.keyboard.type(TRADER.password);
      await pressSignIn(page);
      assert.equal(new URL(page.url()).pathname, '/login', `${name}: the browser sent the form itself`);

      release();
      await waitForPath(page, '/app/home');
      assert.deepEqual((await logins()).map((login) => login.body), [TRADER], name);
      await page.close();
      await world.clearSiteStorage();
    }
  });

  it('keeps the focus, the text and the hidden password where the user put them while the app takes over', async () => {
    const { page, release } = await heldBack();
    await press(page, 'login-email');
    await page.keyboard.type(TRADER.email);
    await page.keyboard.press('Tab');
    const [early, late] = [TRADER.password.slice(0, 5), TRADER.password.slice(5)];
    await page.keyboard.type(early);

    release();
    await takenOver(page);
    const fields = () =>
      page.evaluate(() => {
        const [email, password] = ['login-email', 'login-password'].map((id) => document.querySelector(`[data-testid="${id}"]`));
        return { focused: document.activeElement?.dataset.testid, email: email.value, password: password.value, hidden: password.type === 'password' };
      });
    assert.deepEqual(await fields(), { focused: 'login-password', email: TRADER.email, password: early, hidden: true });
    await page.keyboard.type(late);
    assert.deepEqual(await fields(), { focused: 'login-password', email: TRADER.email, password: TRADER.password, hidden: true });
    await page.keyboard.press('Enter');
    await waitForPath(page, '/app/home');
    assert.deepEqual((await logins()).map((login) => login.body), [TRADER]);
    await page.close();
  });

  it('is drawn whole, font included, by the page alone, so the stylesheet arriving later moves nothing', async () => {
    const fonts = /\.woff2?$/;
    // Fonts blocked: the same fallback font in both, so that only the styles differ. Fonts served:
    // the page itself must bring the interface font, not the stylesheet.
    for (const [dark, blockFonts] of [[false, true], [false, false], [true, true], [true, false]]) {
      const withoutFonts = async (page) => {
        if (blockFonts) await page.route(fonts, (route) => route.abort());
        await page.reload();
      };
      const inlinedOnly = await withoutScripts('/login', { dark });
      await inlinedOnly.route(/\.css$/, (route) => route.abort());
      await withoutFonts(inlinedOnly);
      const withSheet = await withoutScripts('/login', { dark });
      await withoutFonts(withSheet);
      await waitFor(() => withSheet.evaluate(() => [...document.styleSheets].some((sheet) => sheet.href?.endsWith('.css') && sheet.media.mediaText !== 'print')),
        { what: 'the stylesheet applied' });
      const [before, after] = [await picture(inlinedOnly, 1100), await picture(withSheet, 1100)];
      await Promise.all([inlinedOnly.close(), withSheet.close()]);
      const name = `${dark ? 'dark' : 'light'}${blockFonts ? '-no-fonts' : ''}`;
      if (!before.equals(after)) {
        await savePicture(`sign-in-drawn-inlined-${name}`, before);
        await savePicture(`sign-in-drawn-stylesheet-${name}`, after);
      }
      assert.ok(before.equals(after), `${name}: the stylesheet changes the drawn screen (pictures saved)`);
    }
  });

  it('gives way to the home page when a signed-in user opens /login', async () => {
    const page = await world.newPage();
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.goto(`${world.siteOrigin}/login`);
    await waitForPath(page, '/app/home');
    await waitFor(async () => (await page.getByTestId('login-submit').count()) === 0, { what: 'the sign-in screen gone' });
    await takenOver(page);
  });
});
