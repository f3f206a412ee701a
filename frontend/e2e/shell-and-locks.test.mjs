// The signed-in frame in the desktop host: the cloud session relayed to the service, cloud
// locks in the banner and the full-window lock view, and blocked access attempts reported.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { FEED_WITH_ACCOUNT, openSignedIn } from './support/brokers.mjs';
import { screenshot, serviceRequests, signIn, texts, useWorld, waitFor, waitForPath } from './support/harness.mjs';

const HOUR = 3_600_000;
const PROTECTION_PAGE = 'https://velbrook.com/protection-active';

const setBridge = (page, update) => page.evaluate(update);
const easternTime = (instant) =>
  new Date(instant).toLocaleTimeString('en-US', { timeZone: 'America/New_York', hour: 'numeric', minute: '2-digit', timeZoneName: 'short' });

describe('signed-in frame in the desktop host', () => {
  const world = useWorld();

  /**
   * A cloud lock on Tradovate beside a NinjaTrader login, for three hours: the dashboard stays on
   * screen under the lock banner. Answers the lock's release time.
   */
  async function lockOneOfTwoBrokers() {
    const until = new Date(Date.now() + 3 * HOUR).toISOString();
    await world.cloud.setState({
      deviceConnections: [
        { login: 'tradovate/abc/live', broker: 'tradovate', demo: false },
        { login: 'ninjatrader/def/live', broker: 'ninjatrader', demo: false },
      ],
      lock: { locked: false, groupLocks: [{ group: 'tradovate', locked: true, reason: 'breach', until, version: 1 }] },
    });
    return until;
  }

  /** Waits until the service has been polled `count` more times, so that anything owed had its chance. */
  async function pollsPass(page, count) {
    const start = serviceRequests(page, 'get_status').length;
    await waitFor(() => serviceRequests(page, 'get_status').length >= start + count, { what: `${count} more polls` });
  }

  it('tells the service the session once at sign-in, again after a token refresh, and clears it at sign-out', async () => {
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await waitFor(() => serviceRequests(page, 'set_cloud_auth').length === 1, { what: 'set_cloud_auth' });
    await pollsPass(page, 2);

    const session = JSON.parse(await page.evaluate(() => localStorage.getItem('__test-bridge-secure-session')));
    const deviceId = await page.evaluate(() => localStorage.getItem('velbrook-device-id'));
    const cloudApi = `${await page.evaluate(() => window.velbrookE2eCloudOrigin)}/api/v1`;
    assert.ok(deviceId);
    assert.deepEqual(serviceRequests(page, 'set_cloud_auth'), [
      {
        type: 'set_cloud_auth',
        api_base_url: cloudApi,
        protection_api_base_url: cloudApi,
        jwt: session.accessToken,
        user_id: 'u-1',
        device_id: deviceId,
      },
    ]);

    // A refreshed token reaches the service too, or its cloud calls would fail once the old one expires.
    await world.cloud.revokeAccessTokens();
    await page.getByRole('link', { name: 'Rules' }).first().click();
    await waitFor(() => serviceRequests(page, 'set_cloud_auth').length === 2, { what: 'the refreshed token' });
    const refreshed = JSON.parse(await page.evaluate(() => localStorage.getItem('__test-bridge-secure-session')));
    assert.notEqual(refreshed.accessToken, session.accessToken);
    assert.equal(serviceRequests(page, 'set_cloud_auth')[1].jwt, refreshed.accessToken);

    await page.getByTestId('user-menu-button').click();
    await page.getByTestId('user-menu-logout').click();
    await waitForPath(page, '/login');
    assert.ok(serviceRequests(page, 'clear_cloud_auth').length >= 1);
    await page.close();
  });

  it('offers the session again when the service was not reachable the first time, and shows a failed update', async () => {
    const page = await world.newPage({ desktop: true });
    await page.addInitScript(() => {
      window.__bridge.failures.set_cloud_auth = 1;
      window.__bridge.updateStatus = { failed: true, currentVersion: '' };
    });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    const banner = page.getByTestId('update-banner');
    await banner.waitFor();
    assert.match(await banner.innerText(), /^Velbrook couldn't verify or install the latest update\. Version currently installed, your last trusted version, is still usable\./);
    await waitFor(() => serviceRequests(page, 'set_cloud_auth').length === 2, { what: 'the retried set_cloud_auth' });
    await pollsPass(page, 2);
    const sent = serviceRequests(page, 'set_cloud_auth');
    assert.equal(sent.length, 2);
    assert.deepEqual(sent[0], sent[1]);
    await page.close();
  });

  it('shows a cloud lock in the banner with its release time, and a total lockout as the lock view with the appeal', async () => {
    const until = await lockOneOfTwoBrokers();
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');

    const banner = page.getByTestId('lock-banner');
    await banner.waitFor();
    assert.match(await banner.innerText(), /1 account locked/);
    assert.equal(await page.getByTestId('lock-banner-labels').innerText(), 'TRADOVATE');
    assert.equal(await page.getByTestId('lock-banner-release').innerText(), `Releases ${easternTime(until)}`);
    assert.equal(await page.getByTestId('lock-view').count(), 0);
    await waitFor(() => page.bridgeCalls.some((call) => call.name === 'plugin:window|set_focus'), { what: 'the window raise' });
    assert.deepEqual(
      page.bridgeCalls.filter((call) => call.name.startsWith('plugin:window|')).map((call) => call.name),
      ['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus'],
    );

    await world.cloud.setState({
      lock: { locked: true, until, reason: 'breach', groupLocks: [] },
      appeal: { messages: [], grantsRemaining: 1, supportPhone: null },
    });
    await page.reload();
    const view = page.getByTestId('lock-view');
    await view.waitFor();
    assert.equal(await page.getByTestId('lock-title').innerText(), 'Trading is locked');
    assert.match(await page.getByTestId('lock-subtitle').innerText(), /^Unlocks automatically in [23] h \d+ min$/);
    const grants = '1 early unlock remaining — ever. Spend them wisely.';
    await waitFor(async () => (await page.getByTestId('appeal-grants').innerText()) === grants, { what: 'the appeal history' });

    await page.getByTestId('appeal-input').fill('I am calm now');
    await page.getByTestId('appeal-input').press('Enter');
    await waitFor(async () => (await page.getByTestId('appeal-messages').innerText()).includes('releases on schedule'), {
      what: 'the appeal reply',
    });
    const appeal = (await world.cloud.requests()).find((entry) => entry.method === 'POST' && entry.path === '/lock/appeal');
    assert.equal(appeal.body.message, 'I am calm now');
    assert.match(appeal.body.requestId, /^[0-9a-f-]{36}$/);
    await screenshot(page, 'lock-view');

    await page.getByTestId('open-velbrook').click();
    await view.waitFor({ state: 'detached' });
    await page.close();
  });

  it('opens the coach at the trader\'s asking with the focus in its message field, which keeps what is typed while the greeting is on its way', async () => {
    await lockOneOfTwoBrokers();
    const page = await world.newPage({ desktop: true });
    // Too narrow for the panel to open by itself: the lock leaves the coach a button.
    await page.setViewportSize({ width: 1100, height: 760 });
    let greet;
    const greeting = new Promise((resolve) => (greet = resolve));
    await page.route(/\/coach\/chat$/, async (route) => (await greeting, route.continue()));
    await signIn(page, world.siteOrigin);
    await page.getByTestId('coach-button').click();
    const panel = page.getByTestId('coach-panel');
    await panel.waitFor();

    // A first key on Close would close the panel; a space in the message field is a space.
    await page.keyboard.type('I want to win it back');
    assert.equal(await panel.count(), 1, 'the panel closed under the typing');
    assert.equal(await page.getByTestId('coach-input').inputValue(), 'I want to win it back');
    greet();
    await waitFor(async () => (await page.getByTestId('coach-messages').innerText()).includes('I am here.'), { what: 'the greeting' });
    await page.keyboard.press('Enter');
    await waitFor(async () => (await page.getByTestId('coach-messages').innerText()).includes('the lock is doing its job'), { what: 'the reply' });
    const asked = (await world.cloud.requests()).filter((entry) => entry.method === 'POST' && entry.path === '/coach/chat');
    assert.deepEqual(asked.at(-1).body.messages.at(-1), { role: 'user', content: 'I want to win it back' });
    await page.close();
  });

  it('counts and names a locked connection that has no feed account yet beside another broker\'s account', async () => {
    // The service follows a Tradovate account; a NinjaTrader sign-in is published but not yet polled.
    const until = new Date(Date.now() + 3 * HOUR).toISOString();
    await world.cloud.setState({
      deviceConnections: [{ login: 'ninjatrader/def/live', broker: 'ninjatrader', demo: false }],
      lock: { locked: false, groupLocks: [{ group: 'ninjatrader', locked: true, reason: 'breach', until, version: 1 }] },
    });
    const page = await openSignedIn(world, '/app/brokers', { feed: FEED_WITH_ACCOUNT });
    const banner = page.getByTestId('lock-banner');
    await waitFor(async () => (await page.getByTestId('lock-banner-labels').count()) === 1 &&
      (await page.getByTestId('lock-banner-labels').innerText()) === 'NINJATRADER', { what: 'the locked connection named' });
    assert.match(await banner.innerText(), /^1 account locked/);
    // Only NinjaTrader is locked: the lock stays a banner, not the full-window view.
    assert.equal(await page.getByTestId('lock-view').count(), 0);
    const rows = page.getByTestId('connections').locator('table');
    await waitFor(async () => (await rows.getByTestId('row-status').count()) === 2, { what: 'both connection rows' });
    assert.deepEqual(await texts(rows.getByTestId('connection-broker')), ['Tradovate', 'NinjaTrader']);
    assert.deepEqual(await texts(rows.getByTestId('row-status')), ['Connected', 'Locked']);
    // The coach opens beside a lock; the picture is of the list.
    await page.getByTestId('coach-close').click();
    await screenshot(page, 'lock-banner-waiting-connection');

    await page.getByRole('link', { name: 'Home' }).first().click();
    await waitForPath(page, '/app/home');
    // The dashboard shows the one lock box, the shell's banner, and none of its own.
    await page.getByTestId('this-month').waitFor();
    assert.equal(await page.getByTestId('lock-banner').count(), 1);
    assert.equal(await page.getByTestId('home-locked-banner').count(), 0);
    await page.close();
  });

  it('reports a rising blocked-attempt count once per attempt and asks the shell for the protection page', async () => {
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    const releaseAt = Math.floor(Date.now() / 1000) + 7200;
    const attemptAt = Math.floor(Date.now() / 1000);
    const raise = (sequence) =>
      setBridge(page, `window.__bridge.replies.get_status = {
        type: 'status', enforcing: true, lock_active: true, elevated: true, cloud_relay_pending: false,
        blocked_attempt_sequence: ${sequence}, blocked_attempt_at: ${attemptAt},
        brokers: [{ group: 'tradovate', enforcing: true, breach_locked: true, breach_pending: false, schedule_locked: false,
          cloud_locked: false, release_at: ${releaseAt}, hosts_blocked: true, firewall_blocked: true,
          accounts_capped: false, flatten_verified: true }] }`);
    const episodes = async () =>
      (await world.cloud.requests()).filter((entry) => entry.path === '/rule-lab/reports/access-attempts/episodes');
    const pages = () => page.bridgeCalls.filter((call) => call.name === 'show_protection_page');

    await raise(1);
    await waitFor(async () => (await episodes()).length === 1, { what: 'the first episode' });
    await pollsPass(page, 2);
    await raise(2);
    await waitFor(async () => (await episodes()).length === 2, { what: 'the second episode' });
    await pollsPass(page, 2);

    const posted = await episodes();
    assert.deepEqual(posted.map((entry) => entry.body.sequence), [1, 2]);
    const deviceId = await page.evaluate(() => localStorage.getItem('velbrook-device-id'));
    assert.deepEqual(posted[0].body, { deviceId, sequence: 1, attemptedAt: new Date(attemptAt * 1000).toISOString() });
    assert.deepEqual(pages().map((call) => call.args.url), [
      `${PROTECTION_PAGE}#release_at=${releaseAt}`,
      `${PROTECTION_PAGE}#release_at=${releaseAt}`,
    ]);
    await page.close();
  });
});
