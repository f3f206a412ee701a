// The front end inside the desktop host, stood in by the test bridge: the session goes to the
// credential store, and every service request goes through daemon_send exactly as built.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signIn, startWorld, waitFor, waitForPath } from './support/harness.mjs';

const bridgeCalls = (page) => page.evaluate(() => window.__bridgeCalls);

describe('front end in the desktop host', () => {
  let world;
  before(async () => (world = await startWorld()));
  after(async () => world?.stop());

  it('keeps the session in the credential store and sends every service request through daemon_send', async () => {
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');

    const calls = await waitFor(
      async () => {
        const recorded = await bridgeCalls(page);
        return recorded.filter((call) => call.name === 'daemon_send').length >= 3 && recorded;
      },
      { what: 'the first service poll' },
    );
    const saved = calls.find((call) => call.name === 'secure_session_save');
    assert.ok(saved.args.session.accessToken && saved.args.session.refreshToken);
    assert.ok(calls.some((call) => call.name === 'secure_session_cleanup_legacy'));
    assert.equal(await page.evaluate(() => sessionStorage.getItem('velbrook-browser-session-v1')), null);

    const knownCommands = new Set([
      'daemon_send',
      'secure_session_load',
      'secure_session_save',
      'secure_session_cleanup_legacy',
      'startup_update_status',
    ]);
    assert.deepEqual(calls.filter((call) => !knownCommands.has(call.name)), []);
    const requests = calls.filter((call) => call.name === 'daemon_send').map((call) => call.args);
    assert.deepEqual(requests.slice(0, 3), [
      { request: { type: 'get_feed' } },
      { request: { type: 'get_status' } },
      { request: { type: 'get_rules' } },
    ]);

    // A reload restores the session from the credential store and goes straight in: the page asks
    // for it before its scripts load, and the restore takes that answer rather than asking again.
    await page.goto(`${world.siteOrigin}/login`);
    await waitForPath(page, '/app/home');
    const afterReload = await bridgeCalls(page);
    assert.equal(afterReload[0].name, 'secure_session_load');
    assert.equal(afterReload.filter((call) => call.name === 'secure_session_load').length, 1);
    await page.close();
  });
});
