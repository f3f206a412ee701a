// Broker pages in the desktop host against the fake cloud: the connection mode each broker
// gets, the token connection, the SnapTrade portal through a one-time relay, removal of a
// cloud connection and of a service login, Block and the lock-group scope.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { FEED_WITH_ACCOUNT, openSignedIn } from './support/brokers.mjs';
import { recordAddresses, screenshot, serviceRequests, useWorld, waitFor, waitForPath } from './support/harness.mjs';

const OANDA = {
  id: 'oanda/1',
  credential_id: 'cred/oanda',
  broker: 'oanda',
  account_number: '001-001-7700-001',
  name: 'OANDA Primary',
  is_connected: true,
  environment: 'practice',
  independent: false,
  balance: 10000,
  daily_pnl: -42,
};

const snapTrade = (id, account, name, credential) => ({
  id,
  credential_id: credential,
  broker: 'snaptrade',
  account_number: account,
  name,
  is_connected: true,
  environment: 'live',
  independent: false,
  balance: 900,
  daily_pnl: 10,
});

/** The wide accounts table; the narrow cards repeat its controls out of sight. */
const table = (page) => page.getByTestId('accounts-table').locator('table');

const requestsTo = async (world, method, path) =>
  (await world.cloud.requests()).filter((entry) => entry.method === method && entry.path === path);

describe('broker page', () => {
  const world = useWorld();

  it('picks the section from the broker id: coming soon, unknown, SnapTrade for Alpaca, the single-account notice', async () => {
    const page = await openSignedIn(world, '/app/brokers/forex-com?returnTo=setup');
    await page.getByTestId('coming-soon').waitFor();
    assert.equal(
      await page.getByTestId('coming-soon-text').innerText(),
      "Direct StoneX API integration — coming soon. We'll let you know when FOREX.com enforcement is available.",
    );
    assert.equal(await page.getByTestId('single-account-notice').count(), 0);
    await page.getByTestId('back-to-brokers').click();
    await waitForPath(page, '/app/brokers');

    await page.goto(`${world.siteOrigin}/app/brokers/no-such-broker`);
    await page.getByTestId('unknown-broker').waitFor();
    assert.equal(await page.getByTestId('unknown-broker').innerText(), 'Unknown broker.');

    await page.goto(`${world.siteOrigin}/app/brokers/alpaca`);
    await page.getByTestId('snaptrade-connect').waitFor();
    assert.match(await page.getByTestId('single-account-notice').innerText(), /^One Alpaca account supported/);
    await page.goto(`${world.siteOrigin}/app/brokers/interactive-brokers`);
    await page.getByTestId('connect-note').waitFor();
    assert.match(await page.getByTestId('protection-panel').innerText(), /Read-only broker — monitoring and blocking only/);
    await page.close();
  });

  it('connects OANDA with a token: refuses a short one, sends the trimmed token and goes on to setup', async () => {
    const page = await openSignedIn(world, '/app/brokers/oanda');
    await page.getByTestId('token-connect').waitFor();
    await screenshot(page, 'broker-page-token');
    const error = page.getByTestId('broker-error');
    await page.getByTestId('token-input').fill(`  ${'x'.repeat(19)}  `);
    await page.getByTestId('token-connect-button').click();
    assert.equal(await error.innerText(), 'Please paste a valid API token.');
    assert.equal((await requestsTo(world, 'POST', '/auth/oanda/connect')).length, 0);

    // The fake refuses tokens under 20 characters only when they reach it; a refusal has its own text.
    await world.cloud.script({ method: 'POST', path: '/auth/oanda/connect', status: 200, body: { success: false } });
    await page.getByTestId('token-input').fill('y'.repeat(24));
    await page.getByTestId('token-connect-button').click();
    await waitFor(async () => (await error.innerText().catch(() => '')).startsWith('Connection failed'), { what: 'the refusal' });
    assert.equal(await error.innerText(), 'Connection failed — check your token and the environment (live vs practice).');

    await page.getByTestId('token-environment').selectOption('live');
    await page.getByTestId('token-input').fill(` ${'z'.repeat(20)} `);
    const addresses = recordAddresses(page);
    await page.getByTestId('token-connect-button').click();
    await waitForPath(page, '/app/setup');
    // The setup takes the flag off its address once read.
    assert.ok(addresses.includes('/app/setup?brokerConnected=1'), addresses.join(' '));
    const sent = (await requestsTo(world, 'POST', '/auth/oanda/connect')).at(-1);
    assert.deepEqual(sent.body, { token: 'z'.repeat(20), environment: 'live' });
    await page.close();
  });

  it('opens the SnapTrade portal with the encoded relay, re-reads every tenth try, and a cancelled wait never touches the new one', async () => {
    const page = await openSignedIn(world, '/app/brokers/webull', { clock: true });
    // Under the installed clock Playwright's hit test misses this page's buttons; the events go to them directly.
    const press = (testId) => page.getByTestId(testId).dispatchEvent('click');
    await page.getByTestId('snaptrade-connect').waitFor();
    await press('snaptrade-connect-button');
    await waitFor(() => page.bridgeCalls.some((call) => call.name === 'open_url'), { what: 'open_url' });
    const relay = (await requestsTo(world, 'POST', '/auth/browser-relay'))[0];
    assert.deepEqual(relay.body, { provider: 'snaptrade' });
    const url = new URL(page.bridgeCalls.find((call) => call.name === 'open_url').args.url);
    assert.equal(url.pathname, '/api/v1/auth/snaptrade/connect');
    assert.match(url.search, /^\?relay=relay%2F[0-9a-f]+%2B1&broker=WEBULL$/);
    assert.equal(relay.authorization?.startsWith('Bearer '), true);
    assert.ok(!url.href.includes(relay.authorization.slice('Bearer '.length)));

    const waiting = page.getByTestId('snaptrade-waiting');
    await waiting.waitFor();
    assert.match(await waiting.innerText(), /^Complete the sign-in in your browser\./);
    await world.cloud.clearLog();
    const statusReads = async () => (await requestsTo(world, 'GET', '/auth/snaptrade/status')).length;
    /** Jumps over one pause and waits until that try has asked the cloud. */
    const nextTry = async () => {
      const before = await statusReads();
      await page.clock.runFor(3000);
      await waitFor(async () => (await statusReads()) > before, { what: 'the next try' });
    };
    for (let attempt = 0; attempt < 10; attempt++) await nextTry();
    assert.equal((await requestsTo(world, 'POST', '/auth/snaptrade/sync')).length, 0);
    await nextTry();
    // The eleventh try (number 10) re-reads SnapTrade before it looks.
    assert.equal((await requestsTo(world, 'POST', '/auth/snaptrade/sync')).length, 1);
    const [fresh] = (await requestsTo(world, 'GET', '/auth/snaptrade/status')).map((entry) => entry.query);
    assert.match(fresh, /^\?fresh=\d+$/);

    // Cancel and start again at once: the old wait wakes up, sees it is stale and leaves the new one busy.
    await press('snaptrade-cancel');
    await waiting.waitFor({ state: 'detached' });
    await press('snaptrade-connect-button');
    await waiting.waitFor();
    await page.clock.runFor(3000);
    assert.equal(await page.getByTestId('snaptrade-connect-button').isDisabled(), true);

    // The account arrives in the cloud; the next try finds it, raises the window and goes on to setup.
    await world.cloud.setState({ connections: [snapTrade('st-1', 'acct-1', 'Webull Individual 5512', 'cred-st')] });
    await page.clock.runFor(3000);
    await waitForPath(page, '/app/setup');
    assert.ok(page.bridgeCalls.some((call) => call.name === 'focus_main_window'));
    await page.close();
  });

  it('removes a SnapTrade authorisation after listing every account it covers; a refusal has its text', async () => {
    await world.cloud.setState({
      connections: [
        snapTrade('st/1', 'a-1', 'Robinhood Individual 1111', 'cred/rh'),
        snapTrade('st-2', 'a-2', 'Robinhood Roth 2222', 'cred/rh'),
        snapTrade('st-3', 'a-3', 'Robinhood Crypto 3333', 'cred/rh'),
      ],
    });
    const page = await openSignedIn(world, '/app/brokers/robinhood');
    await waitFor(async () => (await table(page).getByTestId('account-row').count()) === 3, { what: 'three Robinhood rows' });
    await screenshot(page, 'broker-page-snaptrade');

    await world.cloud.setState({ lock: { locked: true, groupLocks: [] } });
    await table(page).getByTestId('account-remove').first().click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    const body = await dialog.innerText();
    assert.match(body, /Remove Robinhood Individual everywhere\?/);
    assert.match(body, /Accounts under the same authorization: 1111, 2222, 3333\./);
    await page.getByTestId('confirm-accept').click();
    await page.getByTestId('broker-error').waitFor();
    assert.equal(
      await page.getByTestId('broker-error').innerText(),
      'This connection could not be removed. If your trading lock is active, connections can be removed after it lifts.',
    );
    assert.equal((await requestsTo(world, 'POST', '/auth/snaptrade/disconnect/cred%2Frh')).length, 1);

    await world.cloud.setState({ lock: { locked: false, groupLocks: [] } });
    await table(page).getByTestId('account-remove').first().click();
    await page.getByTestId('confirm-accept').click();
    await page.getByTestId('snaptrade-connect').waitFor();
    await page.close();
  });

  it('moves a cloud account out of the lock group and back, refused while locked; Block of a group row locks in the cloud', async () => {
    await world.cloud.setState({ connections: [OANDA] });
    const page = await openSignedIn(world, '/app/brokers/oanda');
    const scope = table(page).getByTestId('account-scope');
    await scope.waitFor();
    assert.equal(await table(page).getByTestId('account-name').innerText(), '001-001-7700-001');
    assert.equal(await scope.innerText(), 'In lock group');
    await scope.click();
    await waitFor(async () => (await scope.innerText()) === 'Independent', { what: 'Independent' });
    assert.deepEqual((await requestsTo(world, 'POST', '/connections/oanda%2F1/scope'))[0].body, { independent: true });
    await scope.click();
    await waitFor(async () => (await scope.innerText()) === 'In lock group', { what: 'back in the group' });

    await world.cloud.setState({ lock: { locked: true, groupLocks: [] } });
    await scope.click();
    await page.getByTestId('broker-error').waitFor();
    assert.equal(
      await page.getByTestId('broker-error').innerText(),
      "Can't move an account out of the lock group while a lock is active — do it when you're not locked.",
    );
    assert.equal(await scope.innerText(), 'In lock group');

    await world.cloud.setState({ lock: { locked: false, groupLocks: [] } });
    await table(page).getByTestId('account-block').click();
    await page.getByTestId('confirm-accept').click();
    await waitFor(async () => (await requestsTo(world, 'POST', '/lock')).length === 1, { what: 'the cloud lock' });
    assert.equal((await requestsTo(world, 'POST', '/lock'))[0].body.reason, 'Manual block from broker page');
    await page.close();
  });

  it('blocks a desktop broker through the service first, and in the cloud when the service refuses', async () => {
    const page = await openSignedIn(world, '/app/brokers/tradovate', { feed: FEED_WITH_ACCOUNT });
    const block = table(page).getByTestId('account-block');
    await block.waitFor();
    await block.click();
    await page.getByTestId('confirm-accept').click();
    await waitFor(() => serviceRequests(page, 'apply_block').length === 1, { what: 'apply_block' });
    assert.deepEqual(serviceRequests(page, 'apply_block')[0].targets, [{ kind: 'tradovate' }]);
    assert.equal((await requestsTo(world, 'POST', '/lock')).length, 0);

    await page.evaluate(() => (window.__bridge.failures.apply_block = 1));
    await block.click();
    await page.getByTestId('confirm-accept').click();
    await page.getByTestId('broker-error').waitFor();
    assert.equal(
      await page.getByTestId('broker-error').innerText(),
      'Cloud protection was engaged, but local protection could not start on this device.',
    );
    assert.equal((await requestsTo(world, 'POST', '/lock')).length, 1);
    await screenshot(page, 'broker-page-desktop');
    await page.close();
  });

  for (const [name, failures, cloudRecord, text] of [
    ['both halves', {}, true, null],
    ['the service only', {}, false, 'Deleted from this device. Cloud deletion is queued and will finish when the service reconnects.'],
    ['the cloud only', { disconnect: 1 }, true, 'Deleted from the cloud. This device will remove its local session when the protection service reconnects.'],
    ['neither half', { disconnect: 1 }, false, 'This broker could not be deleted. Check your connection and try again.'],
  ]) {
    it(`removes a service login from ${name}`, async () => {
      const loginName = 'tradovate/4242/demo';
      await world.cloud.setState({
        deviceConnections: cloudRecord ? [{ login: loginName, broker: 'tradovate', demo: true }] : [],
      });
      const page = await openSignedIn(world, '/app/brokers/tradovate', { feed: FEED_WITH_ACCOUNT });
      await table(page).getByTestId('account-remove').click();
      // A click outside the dialog box cancels.
      await page.getByTestId('removal-backdrop').click({ position: { x: 5, y: 5 } });
      await page.getByTestId('removal-dialog').waitFor({ state: 'detached' });
      await page.evaluate((given) => {
        window.__bridge.replies.disconnect = { ...window.__bridge.replies.get_feed, accounts: [] };
        Object.assign(window.__bridge.failures, given);
      }, failures);
      await table(page).getByTestId('account-remove').click();
      await page.getByTestId('removal-confirm').click();
      await waitFor(() => serviceRequests(page, 'disconnect').length === 1, { what: 'disconnect' });
      assert.deepEqual(serviceRequests(page, 'disconnect')[0], { type: 'disconnect', login: loginName });
      await waitFor(async () => (await requestsTo(world, 'DELETE', '/device-connections')).length === 1, { what: 'the shared record removal' });
      assert.equal((await requestsTo(world, 'DELETE', '/device-connections'))[0].query, '?login=tradovate%2F4242%2Fdemo');
      if (text === null) {
        await table(page).getByTestId('account-removing').waitFor({ state: 'detached' });
        assert.equal(await page.getByTestId('broker-error').count(), 0);
      } else {
        await page.getByTestId('broker-error').waitFor();
        assert.equal(await page.getByTestId('broker-error').innerText(), text);
      }
      await page.close();
    });
  }
});
