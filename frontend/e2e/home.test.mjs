// The home dashboard in the desktop host against the fake cloud and the test bridge: the
// status pill and lock banner, today's figures, the Connections rows with their Block action,
// the offline service, and the connections refresh.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { screenshot, screenshotElement, serviceRequests, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { requestsTo } from './support/insights.mjs';

const HOUR = 3_600_000;

const FEED = {
  type: 'feed',
  connected: true,
  authenticated: true,
  broker: 'tradovate',
  account_id: 1,
  pnl: 250.5,
  trade_count: 3,
  psi: 90,
  round_trips: 4,
  win_rate: 0.5,
  risk_reward: 1.8,
  consecutive_losses: 2,
  accounts: [{ id: 1, name: 'APEX-1001', balance: 50125.5, pnl: 250.5, login: 'tradovate/abc/live', broker: 'tradovate', demo: false }],
  last_error: null,
};
const RULES = {
  type: 'rules',
  active: true,
  breach_action: 'wait_until_flat',
  loss_limit: 500,
  profit_target: null,
  max_trades: 5,
  max_contracts: null,
  max_contracts_symbol: null,
  max_open_positions: null,
  weekly_loss_limit: null,
  weekly_profit_target: null,
  max_consecutive_losses: 3,
  psi_below: null,
  cooldown_minutes: 15,
  time_windows: [{ days: 31, start_min: 570, end_min: 600 }],
};
const ALPACA = {
  id: 'c-1',
  broker: 'alpaca',
  account_number: 'PA3X9',
  name: 'Alpaca Paper',
  is_connected: true,
  environment: 'paper',
  balance: 10000,
  daily_pnl: -20,
  currency: 'USD',
};

/** The release as the page writes it: "Mon, Jan 5, 5:00 PM EST" in New York time. */
const easternTime = (instant) =>
  new Date(instant).toLocaleTimeString('en-US', { timeZone: 'America/New_York', hour: 'numeric', minute: '2-digit', timeZoneName: 'short' });

describe('home dashboard in the desktop host', () => {
  const world = useWorld();

  async function openHome(serviceReplies) {
    const page = await world.newPage({ desktop: true });
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.addInitScript((replies) => Object.assign(window.__bridge.replies, replies), serviceReplies);
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    return page;
  }

  const rowTexts = (page) =>
    page.getByTestId('connection-row').evaluateAll((rows) =>
      rows.map((row) =>
        ['row-broker', 'row-account', 'row-balance', 'row-pnl', 'row-status'].map((id) => row.querySelector(`[data-testid="${id}"]`).textContent.trim()),
      ),
    );

  it('shows a broker lock with its reason and release, the day figures and every connection, and blocks one from its row', async () => {
    const until = new Date(Date.now() + 3 * HOUR).toISOString();
    await world.cloud.setState({
      lock: { locked: false, groupLocks: [{ group: 'tradovate', locked: true, reason: 'daily_loss', until, version: 1 }] },
      connections: [ALPACA],
      community: { profile: { displayName: 'Test Trader', handle: 'tester' }, metrics: { netPnl: 0, winRate: 61.25, totalTrades: 80, avgWin: 300, avgLoss: -150 } },
      deviceConnections: [
        { login: 'tradovate/abc/live', broker: 'tradovate', demo: false },
        { login: 'ninjatrader/314351a27d00f367/live', broker: 'ninjatrader', demo: false },
      ],
    });
    const page = await openHome({ get_feed: FEED, get_rules: RULES });

    // One lock box: the shell's banner, with the rule and the release in a named zone.
    await page.getByTestId('lock-banner').waitFor();
    assert.equal(await page.getByTestId('lock-banner-rule').innerText(), 'Daily loss limit reached');
    assert.equal(await page.getByTestId('lock-banner-release').innerText(), `Releases ${easternTime(until)}`);
    assert.equal(await page.getByTestId('home-locked-banner').count(), 0);
    // The month's counts include the rule break whose lock holds, before any daily insight has it.
    await waitFor(async () => (await page.getByTestId('this-month').innerText()).includes('1 rule break'), { what: 'the lock counted' });
    assert.match(await page.getByTestId('this-month').innerText(), /0 days without a rule break/);
    // Only one broker is locked, so the page as a whole is not.
    assert.equal(await page.getByTestId('home-status-pill').innerText(), 'Connected');

    const figures = ['home-pnl', 'home-trades', 'home-losses', 'home-win-rate', 'home-risk-reward'];
    await waitFor(async () => (await page.getByTestId('home-pnl').innerText()) === '+$230.50', { what: "today's P&L with the cloud account" });
    assert.deepEqual(await Promise.all(figures.map((id) => page.getByTestId(id).innerText())), ['+$230.50', '3 / 5', '2 / 3', '50%', '1.8:1']);

    await waitFor(async () => (await page.getByTestId('connection-row').count()) === 3, { what: 'three connection rows' });
    assert.deepEqual(await rowTexts(page), [
      ['Tradovate', 'APEX-1001', '$50,125.50', '+$250.50', 'Locked'],
      ['Alpaca', 'PA3X9', '$10,000.00', '-$20.00', 'Connected'],
      ['NinjaTrader', 'NinjaTrader account', '—', '—', 'Degraded'],
    ]);
    // A login with no account in the feed yet is named by its broker; its key never shows.
    assert.doesNotMatch(await page.getByTestId('home-connections').innerText(), /314351a27d00f367/);
    assert.deepEqual(await page.getByTestId('enabled-rule').allInnerTexts(), [
      'Daily loss limit\t$500\tArmed',
      'Max daily trades\t5\tArmed',
      'Max consecutive losses\t3\tArmed',
      'Revenge cooldown\t15 min\tArmed',
      'Time restrictions\t1 window\tArmed',
    ].map((line) => line.replaceAll('\t', '\n')));
    const allTime = page.getByTestId('all-time-value');
    await waitFor(async () => (await allTime.allInnerTexts()).join(' | ') === '+$0.00 | 80 | 0 | 61.3% | 2.0:1', { what: 'the all-time figures' });
    // The coach opens beside a lock; the picture is of the dashboard.
    await page.getByTestId('coach-close').click();
    await screenshot(page, 'home');
    await screenshotElement(page.getByTestId('home-connections'), 'home-connections');

    const ninjaRow = page.getByTestId('connection-row').nth(2);
    assert.equal(await page.getByTestId('connection-row').nth(0).getByTestId('row-blocked').innerText(), 'Blocked');
    await ninjaRow.getByTestId('row-block').click();
    await page.getByTestId('confirm-accept').click();
    await waitFor(() => serviceRequests(page, 'apply_block').length === 1, { what: 'apply_block' });
    assert.deepEqual(serviceRequests(page, 'apply_block'), [{ type: 'apply_block', targets: [{ kind: 'ninja_trader' }] }]);
    // The service relays its own lock; the page posts none while the local lock held.
    const posted = (await world.cloud.requests()).filter((entry) => entry.method === 'POST' && entry.path === '/lock');
    assert.equal(posted.length, 0);
    assert.equal(await page.getByTestId('block-error').count(), 0);
    await page.close();
  });

  // The document's last change dates no lock: another group's change, or the cloud's own, moves it.
  for (const [changed, changedAgo] of [['when it began', 48 * HOUR], ['today', 0]]) {
    it(`counts a weekly lock of two days ago once, on its own day, with the document changed ${changed}`, async () => {
      const now = Date.now();
      const began = new Date(now - 48 * HOUR);
      const day = began.toISOString().slice(0, 10);
      await world.cloud.setState({
        lock: {
          locked: false,
          updatedAt: new Date(now - changedAgo).toISOString(),
          groupLocks: [{ group: 'tradovate', locked: true, reason: 'weekly_loss', until: new Date(now + 72 * HOUR).toISOString(), version: 1 }],
        },
      });
      await world.cloud.answer({
        'GET /insights/daily': { body: { success: true, data: [{ metrics: { days: [{ date: day, breaches: 1, manualBlocks: 0 }], disciplineStreakDays: 5 } }] } },
      });
      const page = await openHome({ get_feed: FEED, get_rules: RULES });
      await page.getByTestId('lock-banner').waitFor();
      // The break falls in last month's figures when the lock began in the last month.
      const expected = day.slice(0, 7) === new Date(now).toISOString().slice(0, 7) ? '1 rule break' : '0 rule breaks';
      const month = page.getByTestId('this-month');
      // The lock in force ends the insight's streak of 5 once both are read.
      await waitFor(async () => (await month.innerText()).includes('0 days without a rule break'), { what: 'the lock read' });
      await waitFor(async () => requestsTo(await world.cloud.requests(), 'GET', '/insights/daily').length >= 1, { what: 'the insight asked for' });
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.match(await month.innerText(), new RegExp(`^${expected}$`, 'm'));
      await page.close();
    });
  }

  it('says the service is offline, keeps cloud rows blockable, and shows a new cloud account at the next 10 s refresh', async () => {
    await world.cloud.setState({ deviceConnections: [{ login: 'tradovate/abc/live', broker: 'tradovate', demo: false }] });
    const page = await world.newPage({ desktop: true });
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.addInitScript(() => {
      for (const type of ['get_feed', 'get_status', 'get_rules', 'apply_block']) window.__bridge.failures[type] = 1e9;
    });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');

    await page.getByTestId('home-offline-banner').waitFor();
    assert.match(await page.getByTestId('home-offline-banner').innerText(), /^Protection service offline\n+The enforcement service isn't responding\./);
    assert.equal(await page.getByTestId('home-status-pill').innerText(), 'Service offline');
    await waitFor(async () => (await page.getByTestId('connection-row').count()) === 1, { what: 'the placeholder row' });
    assert.deepEqual(await rowTexts(page), [['Tradovate', 'Tradovate account', '—', '—', 'Degraded']]);
    assert.equal(await page.getByTestId('connection-row').getByTestId('row-block').isDisabled(), true);
    assert.equal(await page.getByTestId('rules-empty').innerText(), 'No rules armed. Set the limits that lock your accounts.');

    const shownAt = Date.now();
    await world.cloud.setState({ connections: [ALPACA] });
    await waitFor(async () => (await page.getByTestId('connection-row').count()) === 2, { what: 'the refreshed connections', timeoutMs: 15_000 });
    assert.ok(Date.now() - shownAt <= 11_000, 'within one 10 s refresh');
    const alpacaRow = page.getByTestId('connection-row').nth(0);
    assert.equal(await alpacaRow.getByTestId('row-account').innerText(), 'PA3X9');
    assert.match(await alpacaRow.innerText(), /PA3X9\s*Demo/);
    assert.equal(await alpacaRow.getByTestId('row-block').isDisabled(), false);
    await page.close();
  });
});
