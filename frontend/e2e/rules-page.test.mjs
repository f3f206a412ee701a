// The rules page in the desktop host against the fake cloud: a tightening reaches the service
// at once and the cloud with its base version, a loosening waits for the reset, and unsaved
// edits hold the user on the page.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { screenshot, serviceRequests, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';

const LOSS_500 = {
  active: true,
  breach_action: 'wait_until_flat',
  loss_limit: 500,
  profit_target: null,
  max_trades: null,
  max_contracts: null,
  max_contracts_symbol: null,
  max_open_positions: null,
  weekly_loss_limit: null,
  weekly_profit_target: null,
  max_consecutive_losses: null,
  psi_below: null,
  cooldown_minutes: null,
  time_windows: [],
};

const setRulesSent = (page) => serviceRequests(page, 'set_rules');

describe('rules page in the desktop host', () => {
  const world = useWorld();

  it('publishes a tighter loss limit to both roads, retries a version conflict once and holds a loosening back', async () => {
    await world.cloud.setState({ deviceRules: { rules: LOSS_500, pending: null, version: 3 } });
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.getByRole('link', { name: 'Rules' }).first().click();
    await waitForPath(page, '/app/rules');
    const lossSwitch = page.getByTestId('toggle-max_daily_loss');
    await waitFor(async () => (await lossSwitch.getAttribute('aria-checked')) === 'true', { what: 'the cloud rules on the page' });
    assert.equal(await page.getByTestId('status-label').innerText(), 'Armed (locks at -$500 loss)');

    // Another device writes meanwhile, so the first write meets a conflict.
    await world.cloud.setState({ deviceRules: { rules: LOSS_500, pending: null, version: 4 } });
    await world.cloud.clearLog();
    await page.getByTestId('value-max_daily_loss').fill('300');
    await page.getByTestId('value-max_daily_loss').press('Tab');
    await page.getByTestId('unsaved-banner').waitFor();
    await page.getByTestId('save-rules').click();

    const writes = () => world.cloud.requests().then((log) => log.filter((entry) => entry.method === 'PUT' && entry.path === '/device-rules'));
    await waitFor(async () => (await writes()).some((entry) => entry.status === 200), { what: 'the retried cloud write' });
    const [conflict, retry, ...more] = await writes();
    assert.deepEqual([conflict.status, conflict.body.base_version], [409, 3]);
    assert.deepEqual([retry.status, retry.body.base_version], [200, 4]);
    assert.deepEqual(retry.body.rules, { ...LOSS_500, loss_limit: 300 });
    assert.equal(more.length, 0);
    await waitFor(() => setRulesSent(page).some((request) => request.rules.loss_limit === 300), { what: 'set_rules' });
    assert.deepEqual(setRulesSent(page).at(-1), { type: 'set_rules', rules: { ...LOSS_500, loss_limit: 300 }, sync_cloud: false });
    await page.getByTestId('unsaved-banner').waitFor({ state: 'detached' });

    // Switching the limit off loosens the rules: the cloud defers it, the service keeps the limit.
    await lossSwitch.click();
    await page.getByTestId('save-rules').click();
    const notice = page.getByTestId('rules-notice');
    await notice.waitFor();
    assert.match(
      await notice.innerText(),
      /^Some of your changes loosen today's rules — they take effect at 5:00 PM ET (today|tomorrow)\. Today's stricter rules stay armed\.$/,
    );
    const loosened = (await writes()).at(-1);
    assert.deepEqual([loosened.status, loosened.body.base_version, loosened.body.rules.loss_limit], [200, 5, null]);
    await waitFor(() => setRulesSent(page).length >= 2 && setRulesSent(page).at(-1).rules.loss_limit === 300, { what: 'the merged push' });
    assert.equal(setRulesSent(page).some((request) => request.rules.loss_limit === null), false);
    await page.close();
  });

  const REFUSALS = [
    {
      how: 'cannot be reached',
      refuse: () => (window.__bridge.failures.set_rules = 1),
      reason: "The protection service on this computer isn't answering, so it can't enforce these rules yet. Save them again once it's running.",
    },
    {
      how: 'refuses them',
      refuse: () => (window.__bridge.replies.set_rules = { type: 'error', message: 'loss_limit must be positive' }),
      reason: 'The protection service on this computer refused these rules: loss_limit must be positive',
    },
  ];
  for (const { how, refuse, reason } of REFUSALS) {
    it(`shows rules saved while the service ${how} as not yet in force, in words, until a save reaches it`, async () => {
      const page = await world.newPage({ desktop: true });
      await signIn(page, world.siteOrigin);
      await waitForPath(page, '/app/home');
      await page.getByRole('link', { name: 'Rules' }).first().click();
      await waitForPath(page, '/app/rules');
      await page.evaluate(refuse);
      await page.getByTestId('toggle-max_daily_loss').click();
      await page.getByTestId('save-rules').click();
      await waitFor(async () => (await world.cloud.requests()).some((entry) => entry.method === 'PUT' && entry.path === '/device-rules' && entry.status === 200), {
        what: 'the rules saved to the account',
      });
      await page.getByTestId('rules-not-in-force').waitFor();
      assert.equal(await page.getByTestId('rules-not-in-force').innerText(), reason);
      assert.equal(await page.getByTestId('status-label').innerText(), 'Saved to your account; not yet in force on this computer');
      assert.doesNotMatch(await page.locator('main').innerText(), /pipe|daemon/i);
      if (how === 'refuses them') await screenshot(page, 'rules-not-in-force');

      await page.evaluate(() => delete window.__bridge.replies.set_rules);
      await page.getByTestId('value-max_daily_loss').fill('400');
      await page.getByTestId('value-max_daily_loss').press('Tab');
      await page.getByTestId('save-rules').click();
      await page.getByTestId('rules-not-in-force').waitFor({ state: 'detached' });
      assert.match(await page.getByTestId('status-label').innerText(), /^Armed \(locks at -\$400 loss\)$/);
      await page.close();
    });
  }

  it('stops navigation while edits are unsaved until the user chooses to discard them', async () => {
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.getByRole('link', { name: 'Rules' }).first().click();
    await waitForPath(page, '/app/rules');
    await page.getByTestId('toggle-max_trades').click();
    await page.getByTestId('toggle-block_lunch').click();
    await page.getByTestId('unsaved-banner').waitFor();
    await screenshot(page, 'rules-page');

    await page.getByRole('link', { name: 'Journal' }).first().click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Leave without saving your rules\?/);
    await page.getByTestId('confirm-cancel').click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(new URL(page.url()).pathname, '/app/rules');
    assert.equal(await page.getByTestId('toggle-max_trades').getAttribute('aria-checked'), 'true');

    await page.getByRole('link', { name: 'Journal' }).first().click();
    await page.getByTestId('confirm-accept').click();
    await waitForPath(page, '/app/journal');
    assert.equal(setRulesSent(page).length, 0);
    await page.close();
  });

  it('shows a rule switched on but not saved as not saved, and the status as what is saved', async () => {
    await world.cloud.setState({ deviceRules: { rules: LOSS_500, pending: null, version: 3 } });
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.goto(`${world.siteOrigin}/app/rules`);
    const status = page.getByTestId('status-label');
    await waitFor(async () => (await status.innerText()) === 'Armed (locks at -$500 loss)', { what: 'the saved rules' });
    await page.getByTestId('active-max_daily_loss').waitFor();
    const sent = serviceRequests(page, 'set_rules').length;

    await page.getByTestId('toggle-max_trades').click();
    await page.getByTestId('unsaved-banner').waitFor();
    assert.equal(await page.getByTestId('unsaved-max_trades').innerText(), 'Not saved');
    assert.equal(await page.getByTestId('active-max_trades').count(), 0);
    assert.equal(await status.innerText(), 'Armed (locks at -$500 loss)');

    assert.equal(serviceRequests(page, 'set_rules').length, sent);

    await page.getByTestId('save-rules').click();
    await waitFor(async () => (await page.getByTestId('unsaved-banner').count()) === 0, { what: 'the saved rules' });
    await page.getByTestId('active-max_trades').waitFor();
    assert.match(await status.innerText(), /^Armed \(locks at -\$500 loss or \d+ trades\)$/);
    await page.close();
  });
});
