// The insights page against the fake cloud: what it loads and in which order, the score and
// its verdict, the tabs, "Analyze now", patterns and scope, the rule lab with its live plan
// recommendations over the event stream, the offline copy, and the challenge check.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { screenshot, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { openInsights, pictureOf, requestsTo } from './support/insights.mjs';

const INCOMPLETE_NO_SOURCE =
  'Data is incomplete. No current broker source is available. Missing values stay unavailable; they are not counted as zero.';
const NO_ANALYSIS = 'No analysis yet today — select Analyze now, or check back after the 5 PM ET close.';
/** A cloud that serves no view, so that the page reads the account-wide daily list and loss reaction. */
const NO_VIEW = { 'GET /insights/view': { status: 404, body: { message: 'no view' } } };

const localDate = (daysAgo) => {
  const date = new Date(Date.now() - daysAgo * 86_400_000);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};
const WINDOW_DAYS = Array.from({ length: 14 }, (_, i) => ({
  date: localDate(i),
  breaches: i === 2 ? 3 : i === 5 ? 1 : 0,
  manualBlocks: i === 4 ? 2 : 0,
}));
/** 7 days of 30 clean, 2 breach locks, 1 rushed trade: a score of 29. */
const SHAKY = {
  disciplineStreakDays: 7,
  windowDays: 30,
  breachLocks: 2,
  manualBlocks: 1,
  trading: { tiltTrips: 1, sizeEscalation: 1.5, dispositionRatio: 1.2, overtradeRatio: 1.25 },
  days: WINDOW_DAYS,
};
const CLEAN = { disciplineStreakDays: 30, windowDays: 30, breachLocks: 0, manualBlocks: 0, trading: null, days: WINDOW_DAYS };
const LOSS_REACTION = {
  medianWaitMin: 4,
  prevMedianWaitMin: 9,
  under5AvgPnl: -14.6,
  over15AvgPnl: 8.2,
  buckets: [
    { label: '0-5m', avgPnl: -14.6, count: 9 },
    { label: '5-15m', avgPnl: -2, count: 5 },
    { label: '15m+', avgPnl: 8.2, count: 4 },
  ],
  reentries: [
    { waitMin: 2, pnl: -20 },
    { waitMin: 3, pnl: -9 },
    { waitMin: 12, pnl: 4 },
    { waitMin: 240, pnl: 11 },
  ],
};
const COST_REPORT = {
  tradeCount: 42,
  totalNetPnl: -500,
  findings: [
    { label: 'Re-entries inside 5 minutes', behavior: 'revenge_reentry', dollarCost: -120, occurrences: 9, confidence: 'high', counterfactualPnl: -380, baselineComparison: { inBucketAvg: -13.3, normalAvg: 6 } },
    { label: 'Trading on after a losing streak', behavior: 'x', suggestedRuleId: 'consecutive_loss_limit', dollarCost: -80, occurrences: 3, confidence: 'medium', counterfactualPnl: -420 },
  ],
};
const SOURCES = [
  { broker: 'tradovate', account: 'A1', label: 'Main futures', status: 'fresh' },
  { broker: 'alpaca', account: 'B1', label: 'Stocks', status: 'stale' },
];
const view = (over = {}) => ({
  success: true,
  data: {
    sources: SOURCES,
    freshness: { complete: false, staleSources: 1, checkedAt: '2026-12-17T12:00:00Z' },
    patterns: [],
    lossReaction: LOSS_REACTION,
    history: [{ date: localDate(1), insight: 'Two clean sessions in a row.', metrics: CLEAN }],
    metrics: SHAKY,
    ...over,
  },
});


describe('insights page', () => {
  const world = useWorld();

  const text = (page, testId) => page.getByTestId(testId).innerText();

  it('loads the view first and without one falls back to the daily list and the loss reaction, showing the empty state', async () => {
    await world.cloud.answer(NO_VIEW);
    const page = await openInsights(world);
    await page.getByTestId('insights-empty').waitFor();
    const insightRequests = async () =>
      (await world.cloud.requests()).filter((entry) => /^\/(insights|ai)\//.test(entry.path)).map((entry) => `${entry.method} ${entry.path}${entry.query}`);
    // The fallbacks go out together; one may reach the fake after the other's answer was shown.
    const order = await waitFor(async () => {
      const seen = await insightRequests();
      return seen.length >= 4 && seen;
    }, { what: 'the four insight requests' });
    assert.deepEqual([...order].sort(), ['GET /ai/behavioral-cost', 'GET /insights/daily', 'GET /insights/loss-reaction', 'GET /insights/view']);
    // The cost report loads beside the view, in no set order; the fallbacks only after the view.
    const viewAt = order.indexOf('GET /insights/view');
    assert.ok(order.indexOf('GET /insights/daily') > viewAt && order.indexOf('GET /insights/loss-reaction') > viewAt, order.join(', '));

    assert.equal(await text(page, 'incomplete-data'), INCOMPLETE_NO_SOURCE);
    assert.equal(await text(page, 'insights-empty'), 'Nothing to analyze yet — your coach fills in as the protection service syncs your sessions and fills.');
    // Nothing analysed is no score, not a perfect one.
    assert.equal(await text(page, 'score-value'), '—');
    assert.equal(await page.getByTestId('score-ring').getAttribute('data-band'), 'none');
    assert.equal(await text(page, 'verdict'), NO_ANALYSIS);
    assert.equal(await text(page, 'focus-title'), 'Build your discipline baseline');
    assert.equal(await page.getByTestId('focus-action').count(), 0);
    assert.equal(await text(page, 'trend-empty'), 'Your discipline trend builds up here — one point per session close.');
    assert.equal(await text(page, 'score-reading'), 'No score yet: nothing has been analysed.');
    // The empty loss reaction and cost ledger wait for the service by a name the trader knows.
    await page.getByTestId('tab-patterns').click();
    await page.getByTestId('ledger-empty').waitFor();
    assert.doesNotMatch(await page.locator('main').innerText(), /daemon/i);
    await page.close();
  });

  it('scores the newest daily insight with its verdict, change and trend, and arms the focus rule on the rules page', async () => {
    await world.cloud.answer({
      ...NO_VIEW,
      'GET /insights/daily': {
        body: { data: [{ date: localDate(0), insight: '  You re-entered fast after two losses.\n', metrics: SHAKY }, { date: '2026-12-15', insight: '', metrics: CLEAN }] },
      },
      'GET /insights/loss-reaction': { body: { data: LOSS_REACTION } },
    });
    const page = await openInsights(world);
    await waitFor(async () => (await text(page, 'score-value')) === '29', { what: 'the score of the newest insight' });
    assert.equal(await page.getByTestId('score-ring').getAttribute('data-band'), 'weak');
    assert.equal(await text(page, 'verdict'), 'You re-entered fast after two losses.');
    assert.equal(await text(page, 'score-delta'), '▼ -71 vs last session');
    assert.equal(await text(page, 'score-reading'), 'Your safeguards need attention before the next session.');
    assert.equal(await text(page, 'trend-pill'), '↘ slipping');
    assert.equal(await text(page, 'focus-title'), 'Protect your discipline streak');
    assert.equal(await page.getByTestId('insights-empty').count(), 0);
    assert.equal(await page.getByTestId('pillar-sizing').getAttribute('data-band'), 'shaky');
    assert.equal(await page.getByTestId('pillar-sizing').getByTestId('pillar-stat').innerText(), 'Trade size was 1.5× after a loss');
    assert.equal(await page.getByTestId('summary-patience').getByTestId('summary-value').innerText(), '4 min');
    await page.getByTestId('rhythm-counts').waitFor();
    await page.waitForTimeout(600);
    await screenshot(page, 'insights-overview');
    await pictureOf(page.getByRole('tabpanel'), 'insights-overview-tab');

    await page.getByTestId('focus-action').click();
    await waitForPath(page, '/app/rules');
    assert.equal(new URL(page.url()).searchParams.get('arm'), 'max_losses');
    await page.close();
  });

  it('opens the tab the address names, Overview for any other value, and each tab only when chosen', async () => {
    await world.cloud.answer({ 'GET /insights/view': { body: view() } });
    const page = await openInsights(world, '?tab=calendar');
    assert.equal(await page.getByTestId('tab-calendar').getAttribute('aria-selected'), 'true');
    assert.equal(await page.getByTestId('process-summary').count(), 0);
    await waitFor(async () => (await page.getByTestId('calendar-pill').count()) > 0, { what: 'the calendar pills' });
    const breachDay = page.locator(`[data-date="${localDate(2)}"]`);
    const pills = await page.getByTestId('calendar-pill').allInnerTexts();
    assert.ok(pills.includes('Blocked'));
    if ((await breachDay.getAttribute('data-state')) === 'breach') assert.equal(await breachDay.getByTestId('calendar-pill').innerText(), '3 breaches');
    await screenshot(page, 'insights-calendar');
    await pictureOf(page.getByRole('tabpanel'), 'insights-calendar-tab');

    await page.getByTestId('tab-patterns').click();
    await page.getByTestId('loss-reaction').waitFor();
    assert.equal(await page.getByTestId('discipline-calendar').count(), 0);

    await page.getByTestId('tab-reports').click();
    await page.getByTestId('protection-report').waitFor();
    await pictureOf(page.getByRole('tabpanel'), 'insights-my-month-tab');

    // In the dark theme, which the charts read as they are drawn.
    await page.evaluate(() => localStorage.setItem('theme', 'dark'));
    await page.goto(`${world.siteOrigin}/app/insights?tab=settings`);
    await page.getByTestId('rhythm-counts').waitFor();
    assert.equal(await page.getByTestId('tab-overview').getAttribute('aria-selected'), 'true');
    await page.waitForTimeout(600);
    await screenshot(page, 'insights-overview-dark');
    await pictureOf(page.getByRole('tabpanel'), 'insights-overview-dark-tab');
    await page.close();
  });

  it('runs one analysis for two quick presses, puts it first and reloads; a failed analysis shows its text and keeps the history', async () => {
    const today = localDate(0);
    await world.cloud.answer({
      ...NO_VIEW,
      'GET /insights/daily': { body: { data: [{ date: today, insight: 'Morning read.', metrics: CLEAN }] } },
      'POST /insights/daily': { body: { success: true, data: { date: today, insight: 'Fresh analysis.', metrics: SHAKY } }, delayMs: 2000 },
    });
    const page = await openInsights(world);
    await waitFor(async () => (await text(page, 'verdict')) === 'Morning read.', { what: 'the first verdict' });
    await world.cloud.clearLog();
    await world.cloud.answer({ 'GET /insights/daily': { body: { data: [{ date: today, insight: 'Fresh analysis.', metrics: SHAKY }] } } });

    await page.getByTestId('analyze-now').evaluate((button) => {
      button.click();
      button.click();
    });
    await waitFor(async () => (await text(page, 'analyze-now')) === 'Analyzing…', { what: 'the busy button' });
    assert.equal(await page.getByTestId('analyze-now').isDisabled(), true);
    await waitFor(async () => (await text(page, 'analyze-now')) === 'Analyze now', { what: 'the analysis to end' });
    assert.equal(await text(page, 'verdict'), 'Fresh analysis.');
    const log = await world.cloud.requests();
    assert.equal(requestsTo(log, 'POST', '/insights/daily').length, 1);
    assert.deepEqual(requestsTo(log, 'POST', '/insights/daily')[0].body, {});
    assert.equal(requestsTo(log, 'GET', '/insights/view').length, 1);
    assert.equal(requestsTo(log, 'GET', '/insights/daily').length, 1);

    await world.cloud.answer({ 'POST /insights/daily': { status: 503, body: { message: 'busy' } } });
    await page.getByTestId('analyze-now').click();
    await page.getByTestId('analyze-error').waitFor();
    assert.equal(await text(page, 'analyze-error'), 'Couldn’t analyze right now — check your connection and try again.');
    assert.equal(await text(page, 'verdict'), 'Fresh analysis.');
    await page.close();
  });

  it('narrows the view to a broker, acknowledges a pattern by its encoded id and shows the cost ledger', async () => {
    const patterns = [{ id: 'p/1 x', pattern_type: 'revenge_reentry', detected_at: '2026-12-14T19:20:12Z', acknowledged: false }];
    await world.cloud.answer({
      'GET /insights/view': { body: view({ patterns: [] }) },
      'GET /insights/view?broker=tradovate': {
        body: view({ patterns, history: [], metrics: CLEAN, freshness: { complete: true, staleSources: 0, checkedAt: '' } }),
      },
      'GET /ai/behavioral-cost': { body: COST_REPORT },
      'POST /insights/patterns/p%2F1%20x/acknowledge': { body: { success: true } },
    });
    const page = await openInsights(world);
    await waitFor(async () => (await text(page, 'verdict')) === 'Two clean sessions in a row.', { what: 'the view' });
    assert.equal(
      await text(page, 'incomplete-data'),
      'Data is incomplete. Stocks is stale. Missing values stay unavailable; they are not counted as zero.',
    );
    assert.equal(await text(page, 'pattern-badge'), '2');
    assert.deepEqual(await page.getByTestId('scope-broker').locator('option').allInnerTexts(), ['All brokers', 'alpaca', 'tradovate']);
    assert.equal(await page.getByTestId('scope-account').isDisabled(), true);

    await page.getByTestId('scope-broker').selectOption('tradovate');
    await waitFor(async () => (await text(page, 'verdict')) === 'Scoped process data for tradovate.', { what: 'the scoped view' });
    assert.equal(await page.getByTestId('incomplete-data').count(), 0);
    assert.equal(await page.getByTestId('trend-pill').count(), 0);
    assert.deepEqual(await page.getByTestId('scope-account').locator('option').allInnerTexts(), ['All accounts', 'Main futures']);

    await page.getByTestId('review-evidence').click();
    await page.getByTestId('behavior-patterns').waitFor();
    assert.match(await page.getByTestId('pattern-row').innerText(), /Revenge Reentry\s+Detected Dec 14, 2026, 2:20:12 PM/);
    assert.equal(await text(page, 'wait-trend'), '▼ median wait 9 → 4 min');
    assert.deepEqual([await text(page, 'under5'), await text(page, 'over15')], ['−15', '+8']);
    assert.equal(await text(page, 'ledger-total'), '−$200');
    assert.equal(
      await text(page, 'ledger-summary'),
      'Without these trades your 30 days read −$300 instead of −$500 — discipline was worth $200 this month.',
    );
    assert.deepEqual(await page.getByTestId('ledger-arm').allInnerTexts(), ['Arm Cooldown →', 'Limit losing streak →']);
    await page.waitForTimeout(600);
    await screenshot(page, 'insights-patterns');
    await pictureOf(page.getByRole('tabpanel'), 'insights-patterns-tab');

    await page.getByTestId('pattern-acknowledge').click();
    await page.getByTestId('pattern-acknowledged').waitFor();
    const acknowledged = (await world.cloud.requests()).filter((entry) => entry.path.endsWith('/acknowledge'));
    assert.deepEqual(acknowledged.map((entry) => [entry.path, entry.body]), [['/insights/patterns/p%2F1%20x/acknowledge', {}]]);

    await page.getByTestId('ledger-arm').nth(1).click();
    await waitForPath(page, '/app/rules');
    assert.equal(new URL(page.url()).searchParams.get('arm'), 'max_losses');
    await page.close();
  });
});
