// The front end in a plain browser against the fake cloud: sign-in, guards, the session in
// the tab's storage, the 401 refresh, and the service counted unreachable.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { signIn, startWorld, waitFor, waitForPath } from './support/harness.mjs';

describe('front end in a plain browser', () => {
  let world;
  before(async () => (world = await startWorld()));
  after(async () => world?.stop());
  beforeEach(async () => world.cloud.reset());

  it('shows the server text for a wrong password and stays signed out', async () => {
    const page = await world.newPage();
    await page.goto(`${world.siteOrigin}/app/journal`);
    await waitForPath(page, '/login');
    await signIn(page, world.siteOrigin, { email: 'trader@example.com', password: 'wrong' });
    const error = page.getByTestId('login-error');
    await error.waitFor();
    assert.match(await error.innerText(), /Invalid email or password\./);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('velbrook-browser-session-v1')), null);
    await page.close();
  });

  it('signs in past the guards, keeps the session in the tab and counts the service unreachable', async () => {
    const page = await world.newPage();
    const errors = [];
    page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');

    const session = JSON.parse(await page.evaluate(() => sessionStorage.getItem('velbrook-browser-session-v1')));
    assert.ok(session.accessToken && session.refreshToken);
    await waitFor(() => errors.some((text) => text.startsWith('daemon_send failed:')), { what: 'the unreachable-service log' });
    assert.equal(await page.getByTestId('update-banner').count(), 0);

    // A signed-in user never sees the sign-in page; the shared-plan view stays open to all.
    await page.goto(`${world.siteOrigin}/login`);
    await waitForPath(page, '/app/home');
    await page.goto(`${world.siteOrigin}/index.html`);
    await waitForPath(page, '/app/home');

    const login = (await world.cloud.requests()).find((entry) => entry.path === '/auth/login');
    assert.equal(login.authorization, null);
    await page.close();
  });

  it('sends a signed-out visitor to the sign-in page but opens a shared plan', async () => {
    const page = await world.newPage();
    await page.goto(`${world.siteOrigin}/protection-access/abc`);
    await waitForPath(page, '/login');
    await page.goto(`${world.siteOrigin}/protection/abc`);
    await waitForPath(page, '/protection/abc');
    await page.goto(`${world.siteOrigin}/privacy`);
    await waitForPath(page, '/login');
    await page.close();
  });

  it('takes a user with a setup under way to the setup wizard, and opens home when the request fails', async () => {
    await world.cloud.setState({ onboarding: { status: 'in_progress', currentStep: 4, completedSteps: [1, 2, 3] } });
    const page = await world.newPage();
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/setup');
    await page.goto(`${world.siteOrigin}/app/rules`);
    await waitForPath(page, '/app/rules');

    await world.cloud.script({ method: 'GET', path: '/settings/onboarding-progress', status: 500, body: 'down' });
    await page.goto(`${world.siteOrigin}/app/home`);
    await waitForPath(page, '/app/home');
    await page.close();
  });

  it('answers concurrent 401s with exactly one refresh and one retry of each request', async () => {
    const page = await world.newPage();
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    // The journal sends no timed requests of its own, so the lock poll is the first to meet the revoked token.
    await page.getByRole('link', { name: 'Journal' }).first().click();
    await waitForPath(page, '/app/journal');
    await page.getByTestId('journal-empty').waitFor();
    await page.getByTestId('overview-fallback-note').waitFor();
    await waitFor(async () => (await world.cloud.requests()).some((entry) => entry.path === '/lock'), { what: 'the first lock poll' });

    await world.cloud.revokeAccessTokens();
    await world.cloud.clearLog();
    // The next lock poll sends its three requests at once with the revoked token.
    const polled = ['/lock', '/connections', '/device-connections'];
    const log = await waitFor(
      async () => {
        const entries = await world.cloud.requests();
        const done = polled.every((path) => entries.some((entry) => entry.path === path && entry.status === 200));
        return done && entries;
      },
      { timeoutMs: 20_000, what: 'the retried poll' },
    );

    const refreshes = log.filter((entry) => entry.path === '/auth/refresh');
    assert.equal(refreshes.length, 1);
    for (const path of polled) {
      const attempts = log.filter((entry) => entry.path === path);
      assert.deepEqual(attempts.map((entry) => entry.status), [401, 200], path);
      assert.notEqual(attempts[0].authorization, attempts[1].authorization, path);
    }
    const session = JSON.parse(await page.evaluate(() => sessionStorage.getItem('velbrook-browser-session-v1')));
    assert.equal(`Bearer ${session.accessToken}`, log.find((entry) => entry.path === '/lock' && entry.status === 200).authorization);
    await page.close();
  });

  it('paints the saved dark theme from the first frame', async () => {
    const page = await world.newPage();
    await page.addInitScript(() => localStorage.setItem('theme', 'dark'));
    await page.goto(`${world.siteOrigin}/login`, { waitUntil: 'commit' });
    const dark = await page.evaluate(
      () => new Promise((resolve) => {
        const check = () => resolve(document.documentElement.classList.contains('dark'));
        if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', check);
        else check();
      }),
    );
    assert.equal(dark, true);
    await page.close();
  });
});
