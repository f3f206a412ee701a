// Every screen checked with axe-core in the light and the dark theme: signed out, signed in and
// under a lock. A screen passes with no critical or serious violation.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { seriousViolations } from './support/axe.mjs';
import { FEED_WITH_ACCOUNT as FEED } from './support/brokers.mjs';
import { signIn, useWorld, waitForPath } from './support/harness.mjs';
import { closedTrades } from './support/trades.mjs';
import { MONTH_REPORT as REPORT } from './support/insights.mjs';

const HOUR = 3_600_000;
const THEMES = ['light', 'dark'];

const TRADES = closedTrades(3);

describe('accessibility of every screen', () => {
  const world = useWorld();

  /** Checks the screen as it stands in both themes and adds what it finds under the screen's name. */
  async function check(page, screen, found) {
    for (const theme of THEMES) {
      await page.evaluate((dark) => document.documentElement.classList.toggle('dark', dark), theme === 'dark');
      for (const line of await seriousViolations(page)) found.push(`${screen} (${theme}): ${line}`);
    }
    await page.evaluate(() => document.documentElement.classList.remove('dark'));
  }

  async function signedInPage({ feed } = {}) {
    const page = await world.newPage({ desktop: true });
    if (feed) await page.addInitScript((reply) => (window.__bridge.replies.get_feed = reply), feed);
    await page.setViewportSize({ width: 1100, height: 760 });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    return page;
  }

  it('finds nothing serious on the sign-in and registration pages', async () => {
    const page = await world.newPage();
    const found = [];
    await page.goto(`${world.siteOrigin}/login`);
    await page.getByTestId('login-email').waitFor();
    await check(page, 'sign-in', found);
    await page.goto(`${world.siteOrigin}/register`);
    await page.getByTestId('register-submit').waitFor();
    await check(page, 'register', found);
    assert.deepEqual(found, [], `${found.length} violations:\n${found.join('\n')}`);
    await page.close();
  });

  it('finds nothing serious on the signed-in screens', async () => {
    await world.cloud.setState({ trades: TRADES });
    await world.cloud.answer({
      'POST /rule-lab/jobs': { body: { success: true, data: { id: 'job-1' } } },
      'GET /rule-lab/jobs/job-1': { body: { success: true, data: { id: 'job-1', status: 'completed', resultId: 'rep-1' } } },
      'GET /rule-lab/reports/rep-1': { body: { success: true, data: REPORT } },
    });
    const page = await signedInPage({ feed: FEED });
    const found = [];
    const screens = [
      ['home', '/app/home', 'recent-trades'],
      ['rules', '/app/rules', 'toggle-max_daily_loss'],
      ['brokers', '/app/brokers', 'catalogue-table'],
      ['journal', '/app/journal', 'journal-row'],
      ['insights', '/app/insights', 'score-hero'],
      ['report', '/app/insights?tab=reports&month=2026-05', 'report-card'],
      ['settings', '/app/settings', 'settings-email'],
    ];
    for (const [screen, path, ready] of screens) {
      await page.goto(`${world.siteOrigin}${path}`);
      await page.getByTestId(ready).first().waitFor();
      await check(page, screen, found);
      if (screen === 'report') {
        await page.getByTestId('report-share').click();
        await page.getByTestId('share-dialog').waitFor();
        await check(page, 'share dialog', found);
      }
    }
    assert.deepEqual(found, [], `${found.length} violations:\n${found.join('\n')}`);
    await page.close();
  });

  it('finds nothing serious on the locked dashboard and the lock view', async () => {
    const until = new Date(Date.now() + 3 * HOUR).toISOString();
    await world.cloud.setState({
      // One of two brokers locked: the dashboard stays on screen under the lock banner.
      deviceConnections: [
        { login: 'tradovate/4242/live', broker: 'tradovate', demo: false },
        { login: 'ninjatrader/def/live', broker: 'ninjatrader', demo: false },
      ],
      lock: { locked: false, groupLocks: [{ group: 'tradovate', locked: true, reason: 'breach', until, version: 1 }] },
    });
    const page = await signedInPage();
    const found = [];
    await page.getByTestId('lock-banner').waitFor();
    await page.getByTestId('recent-trades').waitFor();
    assert.equal(await page.getByTestId('unlock-appeal').count(), 0);
    await check(page, 'locked dashboard', found);

    await world.cloud.setState({
      lock: { locked: true, until, reason: 'breach', groupLocks: [] },
      appeal: { messages: [], grantsRemaining: 1, supportPhone: null },
    });
    await page.reload();
    await page.getByTestId('appeal-grants').waitFor();
    await check(page, 'lock view', found);
    assert.deepEqual(found, [], `${found.length} violations:\n${found.join('\n')}`);
    await page.close();
  });
});
