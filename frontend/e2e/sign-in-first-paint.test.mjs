// The still sign-in screen that index.html paints before the app's scripts run: shown only on
// /login, drawn exactly as the app draws the screen (so the app's takes its place without a move),
// and gone once the app has drawn its own, also when a signed-in user lands on /login.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { savePicture, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';

const SHELL = '#sign-in-shell';

describe('the still sign-in screen before the app starts', () => {
  const world = useWorld();

  /** A page whose scripts never load: what the browser paints from index.html alone. */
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

  it('paints the sign-in screen from the page alone on /login, and nothing on any other page', async () => {
    const cases = [
      ['/login', true],
      ['/register', false],
      ['/app/home', false],
      ['/', false],
    ];
    for (const [path, shown] of cases) {
      const page = await withoutScripts(path);
      assert.equal(await page.locator(SHELL).isVisible(), shown, path);
      if (shown) assert.equal(await page.locator(`${SHELL} h1`).innerText(), 'Welcome back');
      await page.close();
    }
  });

  it('looks exactly like the screen the app draws, wide and narrow, light and dark', async () => {
    for (const dark of [false, true]) {
      for (const width of [1100, 700]) {
        const still = await withoutScripts('/login', { dark });
        const stillPicture = await picture(still, width);
        await still.close();

        const app = await world.newPage();
        if (dark) await app.addInitScript(() => localStorage.setItem('theme', 'dark'));
        await app.goto(`${world.siteOrigin}/login`);
        await app.getByTestId('login-submit').waitFor();
        assert.equal(await app.locator(SHELL).count(), 0, 'the still screen is gone once the app has drawn its own');
        const appPicture = await picture(app, width);
        await app.close();

        const name = `sign-in-still-${dark ? 'dark' : 'light'}-${width}`;
        if (!stillPicture.equals(appPicture)) {
          await savePicture(name, stillPicture);
          await savePicture(`${name}-app`, appPicture);
        }
        assert.ok(stillPicture.equals(appPicture), `${name}: the still screen differs from the app's (pictures saved)`);
      }
    }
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
        await savePicture(`sign-in-still-inlined-${name}`, before);
        await savePicture(`sign-in-still-stylesheet-${name}`, after);
      }
      assert.ok(before.equals(after), `${name}: the stylesheet changes the still screen (pictures saved)`);
    }
  });

  it('is taken away when a signed-in user opens /login and the app moves on', async () => {
    const page = await world.newPage();
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.goto(`${world.siteOrigin}/login`);
    await waitForPath(page, '/app/home');
    await waitFor(async () => (await page.locator(SHELL).count()) === 0, { what: 'the still sign-in screen removed' });
    assert.equal(await page.getByTestId('login-submit').count(), 0);
  });
});
