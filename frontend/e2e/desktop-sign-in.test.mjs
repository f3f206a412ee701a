// The desktop broker sign-in with the test bridge standing in for the shell and the service:
// oauth_begin, oauth_poll until a token, connect_oauth, confirmation in the feed and in the
// cloud's device connections, then setup; and each way it can fail.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openSignedIn } from './support/brokers.mjs';
import { recordAddresses, serviceRequests, useWorld, waitFor } from './support/harness.mjs';

const account = (id, login, demo = true) => ({ id, name: `ACC${id}`, balance: 1000, pnl: 0, login, broker: 'tradovate', demo });
const feedWith = (...accounts) => ({ type: 'feed', connected: true, authenticated: true, broker: 'tradovate', accounts, last_error: null });

/**
 * Scripts the shell and the service inside the page: the token poll answers `token` once
 * `window.__tokenReady` is set (at once when `ready`), and connect_oauth turns the feed into `after`.
 */
function scriptSignIn({ token, after, ready, before: feedBefore }) {
  const bridge = window.__bridge;
  window.__tokenReady = ready;
  if (feedBefore) bridge.replies.get_feed = feedBefore;
  bridge.commands.oauth_poll = () => {
    if (token === 'fail') throw 'token poll -> 500 Internal Server Error';
    return window.__tokenReady ? token : null;
  };
  const send = bridge.commands.daemon_send;
  bridge.commands.daemon_send = (args) => {
    if (args.request.type === 'connect_oauth') bridge.replies.get_feed = after;
    return send(args);
  };
  bridge.replies.connect_oauth = after;
}

/** Jumps over the page's pauses on Playwright's clock until `done`, a bounded number of times. */
async function runUntil(page, done, { stepMs = 2000, maxSteps = 400, what }) {
  for (let step = 0; step < maxSteps; step++) {
    if (await done()) return;
    await page.clock.runFor(stepMs);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`never reached ${what}`);
}

describe('desktop broker sign-in', () => {
  const world = useWorld();

  it('hands the token to the service and goes on to setup once the feed and the cloud both list the account', async () => {
    const signedIn = await openSignedIn(world, '/app/brokers/ninjatrader');
    await signedIn.addInitScript(scriptSignIn, {
      token: { accessToken: 'broker-token-1' },
      after: { ...feedWith({ ...account(77, 'ninjatrader/77/demo'), broker: 'ninjatrader' }), broker: 'ninjatrader' },
      ready: false,
    });
    await signedIn.reload();
    const button = signedIn.getByTestId('desktop-sign-in');
    await button.waitFor();
    assert.match(await signedIn.getByTestId('desktop-connect').innerText(), /NinjaTrader connects through its parent, Tradovate\./);
    await button.click();
    await waitFor(async () => (await button.innerText()) === 'Connecting your Tradovate account…', { what: 'the busy button' });
    assert.equal(await button.isDisabled(), true);
    const begin = signedIn.bridgeCalls.find((call) => call.name === 'oauth_begin');
    assert.deepEqual(begin.args, { backend: world.cloudOrigin });
    // Polls come two seconds apart; a loaded machine gets more time than the default.
    await waitFor(() => signedIn.bridgeCalls.filter((call) => call.name === 'oauth_poll').length >= 2, {
      timeoutMs: 30_000,
      what: 'two token polls',
    });
    assert.deepEqual(signedIn.bridgeCalls.find((call) => call.name === 'oauth_poll').args, { backend: world.cloudOrigin, state: 'sign-in-state' });

    await world.cloud.setState({ deviceConnections: [{ login: 'ninjatrader/77/demo', broker: 'ninjatrader', demo: true }] });
    const addresses = recordAddresses(signedIn);
    await signedIn.evaluate(() => (window.__tokenReady = true));
    await waitFor(() => new URL(signedIn.url()).pathname === '/app/setup', { timeoutMs: 30_000, what: 'setup' });
    assert.ok(addresses.includes('/app/setup?brokerConnected=1'), addresses.join(' '));
    assert.deepEqual(serviceRequests(signedIn, 'connect_oauth'), [
      { type: 'connect_oauth', access_token: 'broker-token-1', demo: true, broker: 'ninjatrader' },
    ]);
    assert.ok((await world.cloud.requests()).some((entry) => entry.method === 'GET' && entry.path === '/device-connections'));
    await signedIn.close();
  });

  for (const [name, token, text] of [
    ['the token poll fails', 'fail', 'token poll -> 500 Internal Server Error'],
    ['the answer holds no token', { token_type: 'bearer' }, 'No access token returned.'],
    ['the service refuses the token', { access_token: 'bad' }, 'token rejected by broker'],
  ]) {
    it(`shows the failure when ${name}`, async () => {
      const page = await openSignedIn(world, '/app/brokers/tradovate');
      await page.addInitScript(scriptSignIn, { token, after: { type: 'error', message: 'token rejected by broker' }, ready: true });
      await page.reload();
      await page.getByTestId('desktop-sign-in').click();
      await page.getByTestId('broker-error').waitFor();
      assert.equal(await page.getByTestId('broker-error').innerText(), text);
      assert.equal(await page.getByTestId('desktop-sign-in').innerText(), 'Sign in with Tradovate');
      await page.close();
    });
  }

  it('gives up after 150 token polls about two seconds apart', async () => {
    const page = await openSignedIn(world, '/app/brokers/tradovate', { clock: true });
    await page.addInitScript(scriptSignIn, { token: null, after: feedWith(), ready: false });
    await page.reload();
    await page.getByTestId('desktop-sign-in').dispatchEvent('click');
    const error = page.getByTestId('broker-error');
    await runUntil(page, async () => (await error.count()) > 0, { what: 'the sign-in timeout' });
    assert.equal(await error.innerText(), 'Timed out waiting for sign-in.');
    assert.equal(page.bridgeCalls.filter((call) => call.name === 'oauth_poll').length, 150);
    assert.equal(serviceRequests(page, 'connect_oauth').length, 0);
    await page.close();
  });

  it('disconnects only the logins this sign-in brought in when the cloud never confirms them', async () => {
    const existing = account(1111, 'tradovate/1111/live', false);
    const page = await openSignedIn(world, '/app/brokers/tradovate', { clock: true, feed: feedWith(existing) });
    await page.addInitScript(scriptSignIn, {
      token: { access_token: 'broker-token-2' },
      before: feedWith(existing),
      after: feedWith(existing, account(2222, 'tradovate/2222/demo')),
      ready: true,
    });
    await page.reload();
    // Already connected: the card's add button starts the same sign-in.
    const add = page.getByTestId('connected-add');
    await add.waitFor();
    assert.equal(await add.innerText(), '+ Add Account');
    await add.dispatchEvent('click');
    await waitFor(() => serviceRequests(page, 'connect_oauth').length === 1, { what: 'connect_oauth' });
    const error = page.getByTestId('broker-error');
    await runUntil(page, async () => (await error.count()) > 0, { what: 'the verification timeout' });
    assert.equal(await error.innerText(), 'We signed you in, but could not verify a Tradovate account. No account was added. Please try again.');
    assert.deepEqual(serviceRequests(page, 'disconnect'), [{ type: 'disconnect', login: 'tradovate/2222/demo' }]);
    await page.close();
  });
});
