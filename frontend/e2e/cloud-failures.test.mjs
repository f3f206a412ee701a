// Every screen that waits on the cloud ends its wait: with the cloud answering 503, refusing, or
// taking the request and never answering, the screen says the request failed within the page's
// deadline (shortened here) and its retry, once the cloud answers again, does the work.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { requestsTo } from './support/insights.mjs';

const DEADLINE_MS = 1_500;
/** The fake holds an unanswered request longer than the deadline. */
const FAILURES = {
  'answering 503': { status: 503, body: { message: 'unavailable' } },
  refusing: { status: 403, body: { message: 'Refused for this test.' } },
  'not answering': { delayMs: 10_000, body: {} },
};

const CAPABILITIES = {
  success: true,
  data: {
    sources: [{ broker: 'tradovate', account: 'A1', currency: 'USD', label: 'Main', connected: true, enforcementMode: 'hard', eligibleTrades: 40 }],
    supportedRules: ['max_trades'],
    lastTradeAt: '2026-11-30T22:00:00Z',
    eligibleTrades: 40,
    ineligibleTrades: 0,
    checkedAt: '2026-12-01T13:00:00Z',
  },
};
const RUN = {
  success: true,
  data: { id: 'run-1', result: { rules: [{ id: 'rec-1' }], groups: [{ currency: 'USD', actualPnl: -500, disciplinedPnl: -100, estimatedImpact: 400 }] } },
};
const TEMPLATE = {
  id: 'fifty-k', version: '2026.1', name: 'Fifty K evaluation',
  rules: { startingBalance: 50000, profitTarget: 3000, drawdownAmount: 2000, drawdownType: 'end_of_day', dailyLossLimit: 1000, consistencyPercent: 40, minimumDays: 5, fees: 150 },
};
const PARTNER = { id: 'p-1', name: 'Sam Lee', email: 'sam@example.com', phone: null, receives_daily_report: true, receives_rule_violations: false, receives_lock_events: true };

async function signedIn(world, path) {
  const page = await world.newPage({ desktop: true, cloudDeadlineMs: DEADLINE_MS });
  await signIn(page, world.siteOrigin);
  await waitForPath(page, '/app/home');
  await page.goto(`${world.siteOrigin}${path}`);
  return page;
}

async function fillRegistration(page) {
  await page.goto(`${page.siteOrigin}/register`);
  await page.getByTestId('register-name').fill('New Trader');
  await page.getByTestId('register-email').fill('new@example.com');
  await page.getByTestId('register-password').fill('long enough');
  await page.getByTestId('register-terms').check();
}

/**
 * One request each: `answers` the cloud gives the screen's other requests, `open` brings the
 * screen up and sends the request, `failed` is what the screen shows once it has failed, `empty`
 * the test ids of what it shows for an empty account (none may show beside the failure), `retry`
 * asks again, and `succeeded` is what shows when the retry was answered with `ok` (null: the
 * fake's own route answers).
 */
const SCREENS = [
  {
    name: 'sign-in',
    request: 'POST /auth/login',
    ok: null,
    async open(world) {
      const page = await world.newPage({ desktop: true, cloudDeadlineMs: DEADLINE_MS });
      await signIn(page, world.siteOrigin);
      return page;
    },
    failed: (page) => page.getByTestId('login-error'),
    retry: (page) => page.getByTestId('login-submit').click(),
    succeeded: (page) => waitForPath(page, '/app/home'),
  },
  {
    name: 'registration',
    request: 'POST /auth/register',
    ok: { body: { message: 'check your mail' } },
    answers: { 'GET /phone/validate': { body: { phone_valid: true, carrier: 'Acme Mobile' } } },
    async open(world) {
      const page = Object.assign(await world.newPage({ cloudDeadlineMs: DEADLINE_MS }), { siteOrigin: world.siteOrigin });
      await fillRegistration(page);
      await page.getByTestId('register-phone').pressSequentially('5551234567');
      await page.getByTestId('phone-carrier').waitFor();
      await page.getByTestId('register-submit').click();
      return page;
    },
    failed: (page) => page.getByTestId('register-error'),
    retry: (page) => page.getByTestId('register-submit').click(),
    succeeded: (page) => waitForPath(page, '/verify-email'),
  },
  {
    // Create Account pressed while the phone check is still out: the form waits for the check,
    // which fails and marks the number unchecked, and then signs up.
    name: 'the phone check before Create Account',
    request: 'GET /phone/validate',
    ok: { body: { phone_valid: true, carrier: 'Acme Mobile' } },
    answers: { 'POST /auth/register': { body: { message: 'check your mail' } } },
    async open(world) {
      const page = Object.assign(await world.newPage({ cloudDeadlineMs: DEADLINE_MS }), { siteOrigin: world.siteOrigin });
      await fillRegistration(page);
      await page.getByTestId('register-phone').pressSequentially('5551234567');
      await page.getByTestId('register-submit').click();
      return page;
    },
    failed: null,
    succeeded: (page) => waitForPath(page, '/verify-email'),
  },
  {
    name: 'adding a partner',
    request: 'POST /partners',
    ok: { status: 201, body: { id: 'p-4' } },
    answers: { 'GET /partners': { body: [] } },
    async open(world) {
      const page = await signedIn(world, '/app/partners');
      await page.getByTestId('partners-empty').waitFor();
      await page.getByTestId('add-name').fill('Alex');
      await page.getByTestId('add-email').fill('alex@example.com');
      await page.getByTestId('add-partner').click();
      return page;
    },
    failed: (page) => page.getByTestId('partners-error'),
    retry: (page) => page.getByTestId('add-partner').click(),
    succeeded: (page) => waitFor(async () => (await page.getByTestId('add-name').inputValue()) === '', { what: 'the emptied form' }),
  },
  {
    name: 'the partners list',
    request: 'GET /partners',
    ok: { body: [PARTNER] },
    open: (world) => signedIn(world, '/app/partners'),
    failed: (page) => page.getByTestId('partners-load-failed'),
    empty: ['partners-empty'],
    retry: (page) => page.getByTestId('partners-retry').click(),
    succeeded: (page) => page.getByTestId('partner-row').waitFor(),
  },
  {
    name: 'the Rule Lab test',
    request: 'POST /rule-lab/runs',
    ok: { body: RUN },
    answers: { 'GET /rule-lab/capabilities': { body: CAPABILITIES } },
    async open(world) {
      const page = await signedIn(world, '/app/insights?tab=rule-lab');
      await page.getByTestId('lab-run').click();
      return page;
    },
    failed: (page) => page.getByTestId('lab-error'),
    retry: (page) => page.getByTestId('lab-run').click(),
    succeeded: (page) => page.getByTestId('lab-group').waitFor(),
  },
  {
    name: 'Rule Lab capabilities',
    request: 'GET /rule-lab/capabilities',
    ok: { body: CAPABILITIES },
    open: (world) => signedIn(world, '/app/insights?tab=rule-lab'),
    failed: (page) => page.getByTestId('lab-error'),
    // Said as a failure, not as a history still being prepared.
    async check(page) {
      assert.match(await page.getByTestId('lab-error').innerText(), /^Could not load what Rule Lab can test/);
    },
    retry: (page) => page.getByTestId('lab-capabilities-retry').click(),
    succeeded: (page) => page.getByTestId('lab-run').waitFor(),
  },
  {
    name: 'the challenge card',
    request: 'GET /rule-lab/challenges/templates',
    ok: { body: { success: true, data: [TEMPLATE] } },
    answers: { 'GET /rule-lab/capabilities': { body: CAPABILITIES } },
    open: (world) => signedIn(world, '/app/insights?tab=rule-lab'),
    failed: (page) => page.getByTestId('challenge-error'),
    retry: (page) => page.getByTestId('challenge-retry').click(),
    succeeded: (page) => page.getByTestId('challenge-run').waitFor(),
  },
  {
    // Analyses that could not be read are no month without a rule break.
    name: "home's month figures",
    request: 'GET /insights/daily',
    ok: null,
    open: (world) => signedIn(world, '/app/home'),
    failed: (page) => page.getByTestId('month-unavailable'),
    async check(page) {
      assert.equal(await page.getByTestId('this-month').locator('li').count(), 0, 'a count of the month beside the failure');
    },
    retry: (page) => page.reload(),
    succeeded: (page) => waitFor(async () => (await page.getByTestId('this-month').innerText()).includes('0 rule breaks'), { what: 'the month counted' }),
  },
  {
    // The cloud's all-time figures are not there either, so the overview would fall back to the
    // journal's trades: unread, they are no account with nothing traded.
    name: 'the journal',
    request: 'GET /trade-history',
    ok: null,
    answers: { 'GET /community/me': { status: 503, body: { message: 'unavailable' } } },
    open: (world) => signedIn(world, '/app/journal'),
    failed: (page) => page.getByTestId('journal-error'),
    empty: ['journal-empty', 'overview-fallback-note'],
    async check(page) {
      assert.deepEqual(await page.getByTestId('overview-value').allInnerTexts(), ['—', '—', '—', '—']);
    },
    retry: (page) => page.reload(),
    succeeded: (page) => page.getByTestId('journal-empty').waitFor(),
  },
  {
    // A view that could not be read is no proof of an empty account: the page says it failed
    // rather than falling back to a daily list that reads "nothing analysed", "no broker source".
    name: 'the insights view',
    request: 'GET /insights/view',
    ok: { body: { success: true, data: { history: [], sources: [], patterns: [] } } },
    answers: { 'GET /insights/daily': { body: { success: true, data: [] } } },
    open: (world) => signedIn(world, '/app/insights'),
    failed: (page) => page.getByTestId('insights-load-failed'),
    empty: ['insights-empty', 'score-hero'],
    async check(page) {
      assert.doesNotMatch(await page.locator('main').innerText(), /No current broker source/);
    },
    retry: (page) => page.getByTestId('insights-retry').click(),
    succeeded: (page) => page.getByTestId('insights-empty').waitFor(),
  },
  {
    // The view is not there either, so the page falls back to the daily analyses, whose failure
    // must not read as "nothing analysed yet".
    name: 'insights',
    request: 'GET /insights/daily',
    ok: { body: { success: true, data: [] } },
    answers: { 'GET /insights/view': { status: 404, body: { message: 'none' } } },
    async open(world) {
      const page = await signedIn(world, '/app/insights');
      await page.getByTestId('tab-overview').waitFor();
      return page;
    },
    failed: (page) => page.getByTestId('insights-load-failed'),
    empty: ['insights-empty', 'score-hero'],
    retry: (page) => page.getByTestId('insights-retry').click(),
    async succeeded(page) {
      await page.getByTestId('insights-empty').waitFor();
      assert.equal(await page.getByTestId('insights-load-failed').count(), 0);
    },
  },
];

describe('a cloud that fails or never answers', () => {
  const world = useWorld();

  for (const screen of SCREENS) {
    for (const [how, failure] of Object.entries(FAILURES)) {
      it(`${screen.name}: the cloud ${how}`, async () => {
        await world.cloud.answer({ ...screen.answers, [screen.request]: failure });
        const page = await screen.open(world);
        const [method, path] = screen.request.split(' ');
        await waitFor(async () => requestsTo(await world.cloud.requests(), method, path).length >= 1, { what: `${screen.request} sent` });
        if (screen.failed) {
          // The failure shows within the deadline, counted from the request.
          await screen.failed(page).waitFor({ timeout: DEADLINE_MS + 3_000 });
          assert.notEqual((await screen.failed(page).innerText()).trim(), '');
          // The failure takes the place of what could not be read: nothing beside it says the account is empty.
          for (const id of screen.empty ?? []) assert.equal(await page.getByTestId(id).count(), 0, `${id} beside the failure`);
          await screen.check?.(page);
          await world.cloud.answer({ [screen.request]: screen.ok });
          await screen.retry(page);
        } else {
          await world.cloud.answer({ [screen.request]: screen.ok });
        }
        await screen.succeeded(page);
        await page.close();
      });
    }
  }
});
