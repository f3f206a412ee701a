// The insights page's Rule Lab tab against the fake cloud: a rule replayed on past trades, the
// plan recommendations that follow the server event stream and fall back to the user's offline
// copy, and the prop challenge check.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { FEED_WITH_ACCOUNT } from './support/brokers.mjs';
import { openInsights, pictureOf, requestsTo } from './support/insights.mjs';

const CAPABILITIES = {
  success: true,
  data: {
    sources: [
      { broker: 'tradovate', account: 'A1', currency: 'USD', label: 'Main futures', connected: true, enforcementMode: 'hard', eligibleTrades: 120 },
      { broker: 'alpaca', account: 'PA 9', currency: 'USD', label: 'Stocks', connected: true, enforcementMode: 'soft', eligibleTrades: 40 },
    ],
    // The cloud lists rules in its own order; the default rule is not among them here.
    supportedRules: ['cooldown', 'max_losses', 'max_daily_loss'],
    lastTradeAt: '2025-03-31T22:00:00Z',
    eligibleTrades: 120,
    ineligibleTrades: 4,
    checkedAt: '2025-06-15T13:03:01Z',
  },
};
const RUN = {
  success: true,
  data: {
    id: 'run/1',
    result: {
      rules: [{ id: 'rec 1' }],
      groups: [
        {
          currency: 'USD',
          actualPnl: -1250.5,
          disciplinedPnl: -310,
          estimatedImpact: 940.5,
          actualCurve: [{ pnl: 0 }, { pnl: -400 }, { pnl: -900 }, { pnl: -1250.5 }],
          disciplinedCurve: [{ pnl: 0 }, { pnl: -150 }, { pnl: -310 }, { pnl: -310 }],
          evidence: { eligibleTrades: 118, sessions: 41, triggerOpportunities: 9 },
          confidence: 'moderate',
        },
      ],
    },
  },
};
const PROPOSAL = {
  id: 'rec/7',
  version: 3,
  stale: false,
  canReview: true,
  comparison: {
    items: [
      {
        ruleId: 'max_trades',
        action: 'modify',
        explanation: 'Most of your losing days had more than six trades.',
        scope: { broker: 'interactive_brokers', account: 'U-1', currency: 'USD' },
        currentValue: 8,
        proposedValue: 5,
        evidence: { before: 180, after: 212, triggerBefore: 6, triggerAfter: 9 },
        estimate: { protectionBefore: 420, protectionAfter: 1234.5, tradeoffBefore: null, tradeoffAfter: -180, currency: 'USD' },
      },
    ],
  },
};
const TEMPLATE = {
  id: 'fifty-k',
  version: '2026.1',
  name: 'Fifty K evaluation',
  rules: {
    startingBalance: 50000,
    profitTarget: 3000,
    drawdownAmount: 2000,
    drawdownType: 'end_of_day',
    dailyLossLimit: 1000,
    consistencyPercent: 40,
    minimumDays: 5,
    fees: 150,
    timezone: 'America/New_York',
    templateVersion: '2026.1',
  },
};
const CHALLENGE_RESULT = {
  success: true,
  data: {
    id: 'challenge-run-1',
    result: {
      historical: { passes: 2, attempts: 7, runs: [
        { state: 'passed', reason: '' },
        { state: 'failed', reason: 'Hit the daily loss limit on day 3.' },
        ...Array(4).fill({ state: 'failed', reason: null }),
        { state: 'passed', reason: '' },
      ] },
      future: null,
      evidence: { eligibleTrades: 40, tradingDays: 25 },
      recommendations: [{ id: 'max_daily_loss', value: 400, why: 'Keeps a bad day inside the daily limit.' }],
      planComparison: { current: { low: 12, high: 30 }, safer: { low: 25, high: 44 }, disclosure: 'Estimates from past trades.' },
    },
  },
};


describe('insights rule lab', () => {
  const world = useWorld();

  const text = (page, testId) => page.getByTestId(testId).innerText();
  const log = () => world.cloud.requests();

  it('tests the rule the field shows over the 90 days before the last trade and opens its review', async () => {
    await world.cloud.answer({
      'GET /rule-lab/capabilities': { body: CAPABILITIES },
      'POST /rule-lab/runs': { body: RUN, delayMs: 2000 },
      'POST /rule-lab/runs/run%2F1/recommendations/rec%201/review': { body: { success: true, data: { id: 'review-5' } } },
    });
    const page = await openInsights(world, '?tab=rule-lab');
    await page.getByTestId('lab-run').waitFor();
    assert.deepEqual(
      [await text(page, 'chip-ready'), await text(page, 'chip-skipped'), await text(page, 'chip-checked')],
      ['120 trades ready', '4 rows skipped', 'Checked Jun 15, 2025, 9:03:01 AM'],
    );
    assert.deepEqual(await page.getByTestId('lab-rule').locator('option').allInnerTexts(), [
      'Wait after a loss',
      'Stop after losses in a row',
      'Maximum loss each day',
    ]);
    assert.equal(await page.getByTestId('lab-rule').inputValue(), 'cooldown');
    assert.deepEqual([await page.getByTestId('lab-from').inputValue(), await page.getByTestId('lab-to').inputValue()], ['2024-12-31', '2025-03-31']);
    assert.deepEqual(await page.getByTestId('lab-source').locator('option').allInnerTexts(), ['Tradovate · A1 · USD', 'Alpaca · PA 9 · USD']);

    await page.getByTestId('lab-limit').fill('0');
    await page.getByTestId('lab-limit').press('Tab');
    await page.getByTestId('lab-run').click();
    await waitFor(async () => (await text(page, 'lab-run')) === 'Testing…', { what: 'the busy button' });
    await page.getByTestId('lab-group').waitFor();
    await page.getByTestId('lab-source').selectOption({ label: 'Alpaca · PA 9 · USD' });
    await page.getByTestId('lab-rule').selectOption('max_losses');
    await page.getByTestId('lab-limit').fill('4');
    await page.getByTestId('lab-limit').press('Tab');
    await page.getByTestId('lab-run').click();
    await waitFor(async () => requestsTo(await log(), 'POST', '/rule-lab/runs').length === 2, { what: 'the second run' });
    const runs = requestsTo(await log(), 'POST', '/rule-lab/runs').map((entry) => entry.body);
    assert.deepEqual(runs, [
      { rules: [{ id: 'cooldown', value: 3 }], scope: { broker: 'tradovate', account: 'A1', from: '2024-12-31', to: '2025-04-01' } },
      { rules: [{ id: 'max_losses', value: 4 }], scope: { broker: 'alpaca', account: 'PA 9', from: '2024-12-31', to: '2025-04-01' } },
    ]);

    await waitFor(async () => (await text(page, 'lab-run')) === 'Test this rule', { what: 'the run to end' });
    assert.equal(await text(page, 'lab-impact'), '$940.50');
    assert.equal(
      await text(page, 'lab-evidence'),
      '118 trades, 41 trading days, 9 times the rule changed the replay · moderate evidence',
    );
    await pictureOf(page.getByRole('tabpanel'), 'insights-rule-lab-tab');

    await page.getByTestId('lab-review').click();
    await waitForPath(page, '/app/rules');
    assert.equal(new URL(page.url()).searchParams.get('review'), 'review-5');
    await page.close();
  });

  it('reloads the recommendations once per recommendations event, reconnects 3 s after the stream ends, and not after leaving the tab', async () => {
    await world.cloud.answer({
      'GET /rule-lab/recommendations': { body: { success: true, data: { items: [PROPOSAL], changesAllowed: true } } },
      'POST /rule-lab/recommendations/refresh': { body: { success: true } },
    });
    const page = await openInsights(world, '?tab=rule-lab');
    await page.getByTestId('recommendation').waitFor();
    await waitFor(async () => (await world.cloud.openEvents()) === 1, { what: 'the event stream' });
    const loads = async () => requestsTo(await log(), 'GET', '/rule-lab/recommendations').length;
    const streams = async () => requestsTo(await log(), 'GET', '/events');
    assert.equal(await loads(), 1);
    const [stream] = await streams();
    assert.match(stream.authorization, /^Bearer .+/);

    // One event split across two writes, a CR LF line end, and lines that are no such event.
    await world.cloud.sendEvent('data: {"kind":"recomm');
    await world.cloud.sendEvent('endations"}\r\n');
    await waitFor(async () => (await loads()) === 2, { what: 'the reload after the event' });
    await world.cloud.sendEvent('event: change\n: keep-alive\ndata: {"kind":"rules"}\ndata: not json\n\n');
    await page.waitForTimeout(700);
    assert.equal(await loads(), 2);

    const closedAt = Date.now();
    assert.equal((await world.cloud.closeEvents()).closed, 1);
    await waitFor(async () => (await streams()).length === 2, { what: 'the reconnection', timeoutMs: 8000 });
    const waited = Date.now() - closedAt;
    assert.ok(waited >= 2700 && waited < 6000, `reconnected after ${waited} ms`);

    assert.match(await text(page, 'recommendation'), /Change Maximum trades each day/);
    assert.match(await text(page, 'recommendation'), /For Interactive Brokers account U-1 \(USD\)/);
    assert.match(await text(page, 'recommendation'), /\$420\.00 → \$1,234\.50/);
    assert.match(await text(page, 'recommendation'), /Not enough data → -\$180\.00/);
    await pictureOf(page.getByRole('tabpanel'), 'insights-rule-lab-recommendations');

    await waitFor(async () => (await world.cloud.openEvents()) === 1, { what: 'the new stream to open' });
    await page.getByTestId('tab-overview').click();
    await waitFor(async () => (await world.cloud.openEvents()) === 0, { what: 'the stream to end with the tab' });
    const before = await streams();
    await page.waitForTimeout(4000);
    assert.equal((await streams()).length, before.length);

    // Back on the tab the last list shows at once; its review opens as a plan draft on the rules page.
    await world.cloud.answer({
      'POST /rule-lab/recommendations/rec%2F7/review': { body: { success: true, data: { id: 'plan 3' } } },
      'POST /rule-lab/plans/plan%203/review': { body: { success: true, data: { id: 'plan-review-2' } } },
    });
    await page.getByTestId('tab-rule-lab').click();
    await page.getByTestId('recommendation-review').click();
    await waitForPath(page, '/app/rules');
    assert.equal(new URL(page.url()).searchParams.get('planReview'), 'plan-review-2');
    await page.close();
  });

  it('shows the offline copy with its notes and review disabled when the cloud cannot answer, and drops a dismissed card', async () => {
    await world.cloud.answer({
      'GET /rule-lab/recommendations': { body: { success: true, data: { items: [PROPOSAL], changesAllowed: true } } },
    });
    const page = await openInsights(world, '?tab=rule-lab');
    await page.getByTestId('recommendation').waitFor();
    assert.equal(await page.getByTestId('recommendation-review').isDisabled(), false);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('vbk-plan-recommendations-v1:u-1')));
    assert.deepEqual(stored.items, [PROPOSAL]);

    await world.cloud.answer({ 'GET /rule-lab/recommendations': { status: 503, body: { message: 'down' } } });
    await page.reload();
    await page.getByTestId('offline-copy').waitFor();
    assert.equal(
      await text(page, 'offline-copy'),
      `Offline copy saved ${stored.savedAt}. You can read it, but nothing can change until cloud checks finish.`,
    );
    assert.equal(await text(page, 'changes-locked'), 'Protection is locked. You can read these ideas, but rules cannot change until the lock is over.');
    assert.equal(await page.getByTestId('recommendation-review').isDisabled(), true);
    await pictureOf(page.getByRole('tabpanel'), 'insights-rule-lab-offline');

    await world.cloud.answer({
      'GET /rule-lab/recommendations': { body: { success: true, data: { items: [PROPOSAL], changesAllowed: true } } },
      'PUT /rule-lab/recommendations/rec%2F7/choice': { body: { success: true } },
    });
    await page.reload();
    await page.getByTestId('recommendation').waitFor();
    await world.cloud.clearLog();
    await page.getByTestId('recommendation-dismiss').click();
    await page.getByTestId('plan-recommendations').waitFor({ state: 'detached' });
    const choices = requestsTo(await log(), 'PUT', '/rule-lab/recommendations/rec%2F7/choice');
    assert.deepEqual(choices.map((entry) => entry.body), [{ version: 3, choice: 'dismiss' }]);
    assert.equal(requestsTo(await log(), 'GET', '/rule-lab/recommendations').length, 0);
    await page.close();
  });

  it('checks a challenge template against past trades, then the edited rules, and tells what the history lacks', async () => {
    await world.cloud.answer({
      'GET /rule-lab/capabilities': { body: CAPABILITIES },
      'GET /rule-lab/challenges/templates': { body: { success: true, data: [TEMPLATE] } },
      'POST /rule-lab/challenges/runs': { body: CHALLENGE_RESULT },
    });
    const page = await openInsights(world, '?tab=rule-lab');
    await page.getByTestId('challenge-run').waitFor();
    assert.equal(await page.getByTestId('challenge-drawdownAmount').inputValue(), '2000');
    assert.deepEqual(await page.getByTestId('challenge-template').locator('option').allInnerTexts(), ['Fifty K evaluation · 2026.1']);
    await page.getByTestId('challenge-run').click();
    await page.getByTestId('challenge-result').waitFor();
    assert.equal(await text(page, 'challenge-passes'), 'You would have passed 2 out of 7 times.');
    assert.deepEqual((await text(page, 'challenge-needs')).split('\n').filter(Boolean), [
      'We need more trading history before showing a future chance.',
      'We have 40 real trades and 25 trading days.',
      'We need 35 more real trades.',
    ]);
    assert.deepEqual((await text(page, 'challenge-runs')).split('\n').filter(Boolean), [
      'What your past trades ran into',
      '2 past attempts met the challenge rules.',
      'Hit the daily loss limit on day 3.',
      '4 past attempts ended before the target was reached.',
    ]);
    assert.match(await text(page, 'challenge-recommendation'), /^Daily loss limit: 400\n+Keeps a bad day inside the daily limit\.$/);
    await pictureOf(page.getByTestId('prop-challenge'), 'insights-challenge');

    await page.getByTestId('challenge-drawdownAmount').fill('2500');
    await page.getByTestId('challenge-drawdownAmount').press('Tab');
    await page.getByTestId('challenge-result').waitFor({ state: 'detached' });
    await page.getByTestId('challenge-run').click();
    await page.getByTestId('challenge-result').waitFor();
    await page.getByTestId('challenge-template').selectOption({ index: 0 });
    await page.getByTestId('challenge-run').click();
    await waitFor(async () => requestsTo(await log(), 'POST', '/rule-lab/challenges/runs').length === 3, { what: 'three runs' });
    const scope = { broker: 'tradovate', account: 'A1', currency: 'USD' };
    assert.deepEqual(requestsTo(await log(), 'POST', '/rule-lab/challenges/runs').map((entry) => entry.body), [
      { scope, templateId: 'fifty-k', templateVersion: '2026.1' },
      { scope, custom: { ...TEMPLATE.rules, drawdownAmount: 2500 } },
      { scope, templateId: 'fifty-k', templateVersion: '2026.1' },
    ]);

    await world.cloud.answer({ 'POST /rule-lab/challenges/runs': { status: 422, body: { success: false } } });
    await page.getByTestId('challenge-source').selectOption({ index: 1 });
    await page.getByTestId('challenge-result').waitFor({ state: 'detached' });
    await page.getByTestId('challenge-run').click();
    await page.getByTestId('challenge-error').waitFor();
    assert.equal(await text(page, 'challenge-error'), 'We could not check this challenge. Check the numbers and try again.');

    await world.cloud.answer({
      'POST /rule-lab/challenges/runs': { body: CHALLENGE_RESULT },
      'POST /rule-lab/challenges/runs/challenge-run-1/review': { body: { success: true, data: { id: 'plan/9' } } },
      'POST /rule-lab/plans/plan%2F9/review': { body: { success: true, data: { id: 'plan-review-9' } } },
    });
    await page.getByTestId('challenge-run').click();
    await page.getByTestId('challenge-review').click();
    await waitForPath(page, '/app/rules');
    assert.equal(new URL(page.url()).searchParams.get('planReview'), 'plan-review-9');
    await page.close();
  });

  it("offers only the accounts the trader holds, named as the dashboard names them, and runs on the one chosen", async () => {
    const login = 'tradovate/314351a27d00f367/demo';
    const keyed = { broker: 'tradovate', account: login, label: login, currency: 'USD', connected: true, enforcementMode: 'hard', eligibleTrades: 28 };
    // The broker sign-in's other environment, listed first, holds no account.
    const emptyTwin = { ...keyed, account: 'tradovate/314351a27d00f367/live', label: 'tradovate/314351a27d00f367/live' };
    await world.cloud.answer({
      'GET /rule-lab/capabilities': { body: { success: true, data: { ...CAPABILITIES.data, sources: [emptyTwin, keyed] } } },
      'GET /rule-lab/challenges/templates': { body: { success: true, data: [TEMPLATE] } },
      'POST /rule-lab/runs': { body: RUN },
      'POST /rule-lab/challenges/runs': { body: CHALLENGE_RESULT },
    });
    const feed = { ...FEED_WITH_ACCOUNT, accounts: [{ ...FEED_WITH_ACCOUNT.accounts[0], name: 'A7', login }] };
    const page = await openInsights(world, '?tab=rule-lab', feed);
    await page.getByTestId('challenge-run').waitFor();
    assert.deepEqual(await page.getByTestId('lab-source').locator('option').allInnerTexts(), ['Tradovate · A7 Demo · USD']);
    assert.deepEqual(await page.getByTestId('challenge-source').locator('option').allInnerTexts(), ['A7 Demo']);
    await page.getByTestId('lab-run').click();
    await page.getByTestId('challenge-run').click();
    await waitFor(async () => requestsTo(await log(), 'POST', '/rule-lab/challenges/runs').length === 1, { what: 'the challenge check' });
    const scopes = [...requestsTo(await log(), 'POST', '/rule-lab/runs'), ...requestsTo(await log(), 'POST', '/rule-lab/challenges/runs')]
      .map((entry) => entry.body.scope.account);
    assert.deepEqual(scopes, [login, login]);
    await page.close();
  });

  it('says why a rule cannot be tested, and says a challenge that failed to load failed, with a retry', async () => {
    await world.cloud.answer({
      'GET /rule-lab/capabilities': { body: { success: true, data: { ...CAPABILITIES.data, supportedRules: [] } } },
      'GET /rule-lab/challenges/templates': { status: 503, body: { message: 'unavailable' } },
    });
    const page = await openInsights(world, '?tab=rule-lab');
    await page.getByTestId('lab-blocker').waitFor();
    assert.equal(await text(page, 'lab-blocker'), 'No rule can be tested on your trades yet.');
    assert.equal(await page.getByTestId('lab-run').isDisabled(), true);

    const error = page.getByTestId('challenge-error');
    await error.waitFor();
    assert.equal(await error.innerText(), 'Challenge examples could not be loaded.');
    await world.cloud.answer({ 'GET /rule-lab/challenges/templates': { body: { success: true, data: [TEMPLATE] } } });
    await page.getByTestId('challenge-retry').click();
    await page.getByTestId('challenge-run').waitFor();
    assert.equal(await error.count(), 0);
    assert.equal(await page.getByTestId('challenge-retry').count(), 0);
    await page.close();
  });
});
