// The first-run setup wizard against the fake cloud and the test bridge: the service check,
// the return from a broker sign-in that starts the history import, the import polled only while
// its step is open, the plan step that saves the draft and hands it to Rules for review, and the
// history and plan that cannot be had, which say so and let the trader retry or go on; and the
// account and broker capability named alike on setup, Rules and the approval.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { screenshot, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { requestsTo } from './support/insights.mjs';
import { FEED_WITH_ACCOUNT } from './support/brokers.mjs';
import { PLAN, SOURCE, importOf } from './support/setup.mjs';

const PLAN_DEADLINE_MS = 1_500;
/** The fake holds an unanswered request longer than the page's deadline. */
const PLAN_FAILURES = {
  'answering 503': { status: 503, body: { message: 'unavailable' } },
  refusing: { body: { success: false, message: 'No plan for this account.' } },
  'not answering': { delayMs: 10_000, body: {} },
};
const PLAN_BUILT = {
  'POST /rule-lab/jobs': { body: { success: true, data: { id: 'job-1' } } },
  'GET /rule-lab/jobs/job-1': { body: { success: true, data: { status: 'completed', resultId: 'plan-1' } } },
  'GET /rule-lab/plans/plan-1': { body: { success: true, data: PLAN } },
};

async function openSetup(world, query = '', { cloudDeadlineMs } = {}) {
  const page = await world.newPage({ desktop: true, cloudDeadlineMs });
  await signIn(page, world.siteOrigin);
  await waitForPath(page, '/app/setup');
  if (query) await page.goto(`${world.siteOrigin}/app/setup${query}`);
  await page.getByTestId('setup-card').waitFor();
  return page;
}

const shownStep = (page) => page.getByTestId('setup-card').getAttribute('data-step');

describe('setup wizard', () => {
  const world = useWorld();

  it('checks the service on step 2 with its two texts', async () => {
    await world.cloud.setState({ onboarding: { status: 'in_progress', currentStep: 2, completedSteps: [1] } });
    const page = await openSetup(world);
    await waitFor(async () => (await shownStep(page)) === '2', { what: 'step 2' });
    const status = page.getByTestId('service-status');
    await waitFor(async () => (await status.innerText()) === 'Protection service is running.', { what: 'the running text' });
    await page.evaluate(() => (window.__bridge.failures.ping = 1));
    await page.getByTestId('service-recheck').click();
    await waitFor(async () => (await status.innerText()) === 'Protection service was not found. Install it, then check again.', {
      what: 'the missing-service text',
    });
    await screenshot(page, 'setup-service');
    await page.getByTestId('setup-back').click();
    await waitFor(async () => (await shownStep(page)) === '1', { what: 'step 1' });
    const saved = requestsTo(await world.cloud.requests(), 'PUT', '/settings/onboarding-progress').at(-1).body.value;
    assert.deepEqual(saved, { status: 'in_progress', currentStep: 1, completedSteps: [1] });
    await page.close();
  });

  it('comes back from a broker sign-in onto the import, polls it only while open, and hands the plan to Rules', async () => {
    await world.cloud.setState({ onboarding: { status: 'in_progress', currentStep: 7, completedSteps: [1, 2, 3, 4, 5, 6] } });
    await world.cloud.answer({
      'POST /rule-lab/imports': { body: importOf('running') },
      'POST /rule-lab/imports/refresh': { body: importOf('running') },
      'GET /rule-lab/capabilities': { body: { success: true, data: { sources: [SOURCE] } } },
      // Fresh history: the plan is generated anew rather than the latest one taken.
      'POST /rule-lab/jobs': { body: { success: true, data: { id: 'job-1' } } },
      'GET /rule-lab/jobs/job-1': { body: { success: true, data: { status: 'completed', resultId: 'plan-1' } } },
      'GET /rule-lab/plans/plan-1': { body: { success: true, data: PLAN } },
      'PUT /rule-lab/plans/plan-1': { body: { success: true, data: { ...PLAN, version: 3, rules: [{ ...PLAN.rules[0], value: 5, breachAction: 'wait_until_flat' }] } } },
      'POST /rule-lab/plans/plan-1/review': { body: { success: true, data: { id: 'review-7' } } },
    });
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/setup');
    const historyLength = await page.evaluate(() => history.length);
    await page.goto(`${world.siteOrigin}/app/setup?brokerConnected=1`);
    await waitFor(async () => (await shownStep(page)) === '4', { what: 'step 4' });
    await waitFor(() => new URL(page.url()).search === '', { what: 'the address without brokerConnected' });
    assert.equal(await page.evaluate(() => history.length), historyLength + 1);
    // The import starts once step 4 shows, so its request may land just after.
    await waitFor(async () => requestsTo(await world.cloud.requests(), 'POST', '/rule-lab/imports').length >= 1, { what: 'the import started' });
    let log = await world.cloud.requests();
    assert.equal(requestsTo(log, 'PUT', '/settings/onboarding-progress').at(-1).body.value.currentStep, 4);

    // Polled every 3 s while the step is open.
    await waitFor(async () => requestsTo(await world.cloud.requests(), 'POST', '/rule-lab/imports/refresh').length >= 2, {
      what: 'two refreshes', timeoutMs: 12_000,
    });
    await page.getByTestId('history-panel').waitFor();
    await screenshot(page, 'setup-import');
    await world.cloud.answer({ 'POST /rule-lab/imports/refresh': { body: importOf('completed') } });
    await waitFor(async () => (await shownStep(page)) === '5', { what: 'step 5 after the import completes', timeoutMs: 12_000 });
    log = await world.cloud.requests();
    const refreshes = requestsTo(log, 'POST', '/rule-lab/imports/refresh').length;
    await page.waitForTimeout(3_500);
    assert.equal(requestsTo(await world.cloud.requests(), 'POST', '/rule-lab/imports/refresh').length, refreshes);

    await page.getByTestId('finding').first().waitFor();
    assert.deepEqual(requestsTo(await world.cloud.requests(), 'POST', '/rule-lab/jobs')[0].body, {
      kind: 'plan',
      input: { scope: { broker: 'tradovate', account: 'A1', currency: 'USD' } },
    });
    await screenshot(page, 'setup-findings');
    await page.getByTestId('setup-next').click();
    await waitFor(async () => (await shownStep(page)) === '6', { what: 'step 6' });
    await page.getByTestId('plan-rule').waitFor();
    // The account can only be watched: closing positions is off the table.
    assert.equal(await page.getByTestId('plan-consent').isDisabled(), true);
    assert.equal(await page.getByTestId('plan-wait').getAttribute('aria-pressed'), 'true');
    await page.getByTestId('plan-value-max_trades').fill('0');
    await page.getByTestId('plan-value-max_trades').press('Tab');
    await page.getByTestId('plan-value-max_trades').fill('5');
    await page.getByTestId('plan-value-max_trades').press('Tab');
    await screenshot(page, 'setup-plan');
    await page.getByTestId('plan-review').click();
    await waitForPath(page, '/app/rules');
    const target = new URL(page.url());
    assert.deepEqual([target.searchParams.get('planReview'), target.searchParams.get('returnTo')], ['review-7', 'setup']);
    log = await world.cloud.requests();
    assert.deepEqual(requestsTo(log, 'PUT', '/rule-lab/plans/plan-1')[0].body, {
      version: 2,
      rules: [{ id: 'max_trades', value: 5, scope: PLAN.rules[0].scope, breachAction: 'wait_until_flat' }],
    });
    assert.equal(requestsTo(log, 'PUT', '/settings/onboarding-progress').at(-1).body.value.currentStep, 7);
    await page.close();
  });

  it('says a history that cannot be loaded failed, stops asking, and lets the trader retry or go on', async () => {
    await world.cloud.setState({ onboarding: { status: 'in_progress', currentStep: 4, completedSteps: [1, 2, 3] } });
    const down = { status: 503, body: { message: 'unavailable' } };
    await world.cloud.answer({
      'GET /rule-lab/imports/current': down,
      'POST /rule-lab/imports': down,
      'POST /rule-lab/imports/refresh': down,
      'GET /rule-lab/capabilities': { body: { success: true, data: { sources: [SOURCE] } } },
    });
    const page = await openSetup(world);
    await waitFor(async () => (await shownStep(page)) === '4', { what: 'step 4' });
    const failed = page.getByTestId('history-failed');
    await failed.waitFor();
    assert.match(await failed.innerText(), /^We couldn't load your trade history\.\s+Try again, or continue and set up your rules without it\./);
    assert.equal(await page.getByTestId('history-missing').count(), 0);
    // Nothing more is asked until the trader chooses: no poll follows the failure.
    const imports = () => world.cloud.requests().then((log) => requestsTo(log, 'POST', '/rule-lab/imports').length + requestsTo(log, 'POST', '/rule-lab/imports/refresh').length);
    const asked = await imports();
    await page.waitForTimeout(3_500);
    assert.equal(await imports(), asked);

    // A retry that reaches the import follows it; a poll that then fails says so again.
    await world.cloud.answer({ 'GET /rule-lab/imports/current': { body: importOf('running') } });
    await page.getByTestId('history-retry').click();
    await page.getByTestId('history-panel').waitFor();
    await waitFor(async () => (await failed.count()) === 0, { what: 'the failure gone' });
    await failed.waitFor({ timeout: 10_000 });
    assert.equal(await page.getByTestId('setup-next').isDisabled(), true);

    await page.getByTestId('history-skip').click();
    await waitFor(async () => (await shownStep(page)) === '5', { what: 'step 5 without the history' });
    await page.close();
  });

  const atStep5 = async (planJob) => {
    await world.cloud.setState({ onboarding: { status: 'in_progress', currentStep: 5, completedSteps: [1, 2, 3, 4] } });
    await world.cloud.answer({
      'GET /rule-lab/imports/current': { body: importOf('completed') },
      'GET /rule-lab/capabilities': { body: { success: true, data: { sources: [SOURCE] } } },
      'GET /rule-lab/plans/latest': { status: 404, body: { success: false } },
      'POST /rule-lab/jobs': planJob,
    });
    const page = await openSetup(world, '', { cloudDeadlineMs: PLAN_DEADLINE_MS });
    await waitFor(async () => (await shownStep(page)) === '5', { what: 'step 5' });
    return page;
  };

  for (const [how, failure] of Object.entries(PLAN_FAILURES)) {
    it(`says a plan that cannot be built failed, with the cloud ${how}, and builds it on a retry`, async () => {
      const page = await atStep5(failure);
      const failed = page.getByTestId('plan-failed');
      await failed.waitFor({ timeout: PLAN_DEADLINE_MS + 3_000 });
      assert.match(await failed.innerText(), /^We couldn't build your plan\.\s+Try again, or continue and set your rules yourself\./);
      assert.equal(await page.getByTestId('plan-building').count(), 0);
      assert.equal(await page.getByTestId('setup-next').isDisabled(), true);
      if (how === 'answering 503') await screenshot(page, 'setup-plan-failed');
      await world.cloud.answer(PLAN_BUILT);
      await page.getByTestId('plan-retry').click();
      await page.getByTestId('finding').first().waitFor();
      assert.equal(await failed.count(), 0);
      assert.equal(await page.getByTestId('setup-next').isDisabled(), false);
      await page.close();
    });
  }

  // The fake's own import and starter plan over the service's logins: the cloud knows the account by the login's key.
  // One broker sign-in gives the service a live and a demo login, and the account is under one of them.
  const KEY = 'tradovate/314351a27d00f367';
  const LOGIN_CASES = [
    { name: 'one login', logins: [`${KEY}/live`], holder: `${KEY}/live` },
    { name: 'the live and demo logins of one sign-in, the account under the demo one', logins: [`${KEY}/live`, `${KEY}/demo`], holder: `${KEY}/demo` },
  ];
  for (const { name, logins, holder } of LOGIN_CASES) {
    it(`names the account as the dashboard does, the broker's capability as its page does and each breach choice and the close permission alike, from setup to the approval: ${name}`, async () => {
      const feed = { ...FEED_WITH_ACCOUNT, accounts: [{ ...FEED_WITH_ACCOUNT.accounts[0], name: 'A7', login: holder }] };
      const page = await world.newPage({ desktop: true });
      await signIn(page, world.siteOrigin);
      await waitForPath(page, '/app/home');
      await page.goto(`${world.siteOrigin}/app/brokers/tradovate`);
      const capability = await page.getByTestId('protection-title').innerText();
      assert.equal(capability, 'Full enforcement — monitor, block, and flatten');

      await world.cloud.setState({
        deviceConnections: logins.map((entry) => ({ login: entry, broker: 'tradovate', demo: entry.endsWith('/demo') })),
        onboarding: { status: 'in_progress', currentStep: 4, completedSteps: [1, 2, 3] },
      });
      await page.addInitScript((reply) => (window.__bridge.replies.get_feed = reply), feed);
      await page.goto(`${world.siteOrigin}/app/setup`);
      await waitFor(async () => (await shownStep(page)) === '5', { what: 'step 5' });
      await page.getByTestId('setup-next').click();
      await waitFor(async () => (await shownStep(page)) === '6', { what: 'step 6' });
      await page.getByTestId('plan-rule').first().waitFor();
      const keyShown = async () => (await page.locator('body').innerText()).includes('314351a27d00f367');
      assert.equal(requestsTo(await world.cloud.requests(), 'POST', '/rule-lab/jobs').at(-1).body.input.scope.account, holder);
      assert.deepEqual(await page.getByTestId('plan-account').locator('option').allInnerTexts(), ['A7 Demo · USD']);
      assert.match(await page.getByTestId('setup-card').innerText(), /A7 Demo · USD/);
      assert.doesNotMatch(await page.getByTestId('setup-card').innerText(), /your account/);
      assert.equal(await keyShown(), false, 'step 6 shows the login key');
      assert.ok((await page.getByTestId('plan-capability').innerText()).startsWith(capability));
      const [wait, close] = await Promise.all(['plan-wait', 'plan-close'].map((id) => page.getByTestId(id).innerText()));
      const permission = (await page.getByTestId('plan-consent').locator('xpath=..').innerText()).trim();

      await page.getByTestId('plan-review').click();
      await waitForPath(page, '/app/rules');
      await page.getByTestId('plan-turn-on').waitFor();
      assert.ok((await page.getByTestId('plan-capability').innerText()).startsWith(capability));
      const reviewed = await page.getByTestId('plan-draft').locator('fieldset label').allInnerTexts();
      assert.ok(reviewed[0].startsWith(`${wait}.`), `the plan review words waiting "${reviewed[0]}"`);
      assert.equal(reviewed[1], permission, 'the plan review words the close permission otherwise');
      assert.equal(reviewed[2], `${close}.`);
      const setting = await page.getByTestId('breach-action').innerText();
      for (const choice of [wait, close, permission]) assert.ok(setting.includes(choice), `the Rules page words "${choice}" otherwise`);
      assert.match(await page.locator('main').innerText(), /Based on Tradovate A7 Demo\./);
      await page.getByTestId('plan-turn-on').click();
      await page.getByTestId('rules-confirm-accept').waitFor();
      assert.match(await page.getByRole('dialog').innerText(), /Covers A7 Demo\./);
      assert.ok((await page.getByRole('dialog').innerText()).includes(`${wait}.`), 'the approval words waiting otherwise');
      assert.equal(await keyShown(), false, 'Rules or its approval shows the login key');
      await page.close();
    });
  }

  it('goes on without a plan to the rules page, and from rules set by hand to the dashboard', async () => {
    const page = await atStep5(PLAN_FAILURES['answering 503']);
    await page.getByTestId('plan-skip').click();
    await waitForPath(page, '/app/rules');
    assert.equal(requestsTo(await world.cloud.requests(), 'PUT', '/settings/onboarding-progress').at(-1).body.value.currentStep, 7);
    // The rules the trader turned on are in the cloud: the wizard moves on to its last steps.
    await world.cloud.setState({ deviceRules: { rules: { active: true, max_trades: 5 }, pending: null, version: 1 } });
    await page.goto(`${world.siteOrigin}/app/home`);
    await waitForPath(page, '/app/setup');
    await waitFor(async () => (await shownStep(page)) === '8', { what: 'step 8' });
    await page.getByTestId('setup-next').click();
    await waitFor(async () => (await shownStep(page)) === '9', { what: 'step 9' });
    await page.getByTestId('setup-finish').click();
    await waitForPath(page, '/app/home');
    await page.close();
  });
});
