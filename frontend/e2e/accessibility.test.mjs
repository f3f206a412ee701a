// Every screen checked with axe-core in the light and the dark theme: signed out, signed in and
// under a lock. A screen passes with no critical or serious violation.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { seriousViolations } from './support/axe.mjs';
import { FEED_WITH_ACCOUNT as FEED } from './support/brokers.mjs';
import { signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { closedTrades } from './support/trades.mjs';
import { MONTH_REPORT as REPORT } from './support/insights.mjs';
import { PLAN, SOURCE, importOf } from './support/setup.mjs';

const HOUR = 3_600_000;
const THEMES = ['light', 'dark'];

const TRADES = closedTrades(3);
/** A shaky day after a clean one: the insights show falling scores. */
const CLEAN = { disciplineStreakDays: 30, windowDays: 30, breachLocks: 0, manualBlocks: 0, trading: null, days: [] };
const SHAKY = { ...CLEAN, disciplineStreakDays: 7, breachLocks: 2, manualBlocks: 1, trading: { tiltTrips: 1, sizeEscalation: 1.5, dispositionRatio: 1.2, overtradeRatio: 1.25 } };

/** Waits after losses that grew shorter: the patience pillar falls. */
const LOSS_REACTION = { medianWaitMin: 4, prevMedianWaitMin: 9, under5AvgPnl: -14.6, over15AvgPnl: 8.2, buckets: [], reentries: [] };

const REPORT_PATH = '/app/insights?tab=reports&month=2026-05';

/**
 * Each signed-in screen and each dialog or tab of it: opened from `path` once `ready` shows, then
 * `open` brings up the state, and `leave` lets the page go where a dialog holds it.
 */
const SIGNED_IN_SCREENS = [
  { screen: 'home', path: '/app/home', ready: 'recent-trades' },
  { screen: 'rules', path: '/app/rules', ready: 'toggle-max_daily_loss' },
  {
    screen: 'leave with unsaved rules', path: '/app/rules', ready: 'toggle-max_trades',
    async open(page) {
      await page.getByTestId('toggle-max_trades').click();
      await page.getByRole('link', { name: 'Journal' }).first().click();
      await page.getByTestId('confirm-accept').waitFor();
    },
    async leave(page) {
      if ((await page.getByTestId('confirm-accept').count()) === 0) await page.getByRole('link', { name: 'Journal' }).first().click();
      await page.getByTestId('confirm-accept').click();
    },
  },
  { screen: 'brokers', path: '/app/brokers', ready: 'catalogue-table' },
  {
    screen: 'remove a broker login', path: '/app/brokers/tradovate', ready: 'account-remove',
    async open(page) {
      await page.getByTestId('account-remove').first().click();
      await page.getByTestId('removal-dialog').waitFor();
    },
  },
  { screen: 'journal', path: '/app/journal', ready: 'journal-row' },
  {
    screen: 'trade detail', path: '/app/journal', ready: 'journal-row',
    async open(page) {
      await page.getByTestId('journal-row').first().click();
      await page.getByTestId('trade-detail').waitFor();
    },
  },
  { screen: 'insights', path: '/app/insights', ready: 'pillar-delta' },
  { screen: 'insights patterns', path: '/app/insights?tab=patterns', ready: 'score-hero' },
  { screen: 'insights calendar', path: '/app/insights?tab=calendar', ready: 'discipline-calendar' },
  { screen: 'insights rule lab', path: '/app/insights?tab=rule-lab', ready: 'score-hero' },
  { screen: 'report', path: REPORT_PATH, ready: 'report-card' },
  {
    screen: 'share dialog', path: REPORT_PATH, ready: 'report-card',
    async open(page) {
      await page.getByTestId('report-share').click();
      await page.getByTestId('share-dialog').waitFor();
    },
  },
  { screen: 'settings', path: '/app/settings', ready: 'settings-email' },
  {
    screen: 'delete account', path: '/app/settings', ready: 'delete-password',
    async open(page) {
      await page.getByTestId('delete-password').fill('correct-horse');
      await page.getByTestId('delete-account').click();
      await page.getByTestId('confirm-accept').waitFor();
    },
  },
];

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

  async function signedInPage({ feed, path = '/app/home' } = {}) {
    const page = await world.newPage({ desktop: true });
    if (feed) await page.addInitScript((reply) => (window.__bridge.replies.get_feed = reply), feed);
    await page.setViewportSize({ width: 1100, height: 760 });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, path);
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
    await page.goto(`${world.siteOrigin}/forgot-password`);
    await page.locator('input[type="email"]').waitFor();
    await check(page, 'password recovery', found);
    assert.deepEqual(found, [], `${found.length} violations:\n${found.join('\n')}`);
    await page.close();
  });

  /** Closed trades, a Tradovate login, falling insights and a finished month: every screen has something to show. */
  async function fillCloud() {
    await world.cloud.setState({ trades: TRADES, deviceConnections: [{ login: 'tradovate/4242/demo', broker: 'tradovate', demo: true }] });
    await world.cloud.answer({
      'POST /rule-lab/jobs': { body: { success: true, data: { id: 'job-1' } } },
      'GET /rule-lab/jobs/job-1': { body: { success: true, data: { id: 'job-1', status: 'completed', resultId: 'rep-1' } } },
      'GET /rule-lab/reports/rep-1': { body: { success: true, data: REPORT } },
      'GET /insights/view': { body: { success: true, data: { history: [{ date: '2026-12-01', insight: '', metrics: CLEAN }], metrics: SHAKY, lossReaction: LOSS_REACTION } } },
    });
  }

  it('finds nothing serious on the signed-in screens and their dialogs', async () => {
    await fillCloud();
    const page = await signedInPage({ feed: FEED });
    const found = [];
    for (const { screen, path, ready, open, leave } of SIGNED_IN_SCREENS) {
      await page.goto(`${world.siteOrigin}${path}`);
      await page.getByTestId(ready).first().waitFor();
      await open?.(page);
      await check(page, screen, found);
      await leave?.(page);
    }
    assert.deepEqual(found, [], `${found.length} violations:\n${found.join('\n')}`);
    await page.close();
  });

  it('moves focus into every dialog (onto the safe choice of a destructive one), keeps Tab inside it, closes it on Escape and gives focus back', async () => {
    await fillCloud();
    const page = await signedInPage({ feed: FEED });
    const problems = [];
    const focusInDialog = () => page.evaluate(() => document.querySelector('[role="dialog"]')?.contains(document.activeElement) ?? false);
    for (const { screen, path, ready, open, leave } of SIGNED_IN_SCREENS.filter((row) => row.open)) {
      await page.goto(`${world.siteOrigin}${path}`);
      await page.getByTestId(ready).first().waitFor();
      await open(page);
      if (!(await focusInDialog())) problems.push(`${screen}: focus stays outside on open`);
      const onSafeChoice = await page.evaluate(() => {
        const destructive = document.querySelector('[role="dialog"] [data-testid="confirm-accept"].bg-red-600');
        return !destructive || document.activeElement?.getAttribute('data-testid') === 'confirm-cancel';
      });
      if (!onSafeChoice) problems.push(`${screen}: a destructive dialog opens with the focus on the destructive button`);
      for (const key of [...Array(8).fill('Tab'), ...Array(8).fill('Shift+Tab')]) {
        await page.keyboard.press(key);
        if (!(await focusInDialog())) {
          problems.push(`${screen}: ${key} leaves the dialog`);
          break;
        }
      }
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached', timeout: 2_000 }).catch(() => problems.push(`${screen}: Escape leaves it open`));
      const back = await page.evaluate(() => document.activeElement !== document.body && document.querySelector('app-shell').contains(document.activeElement));
      if (!back) problems.push(`${screen}: focus is not given back to the page`);
      await leave?.(page);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('finds nothing serious on the setup steps', async () => {
    await world.cloud.answer({
      'GET /rule-lab/imports/current': { body: importOf('running') },
      'POST /rule-lab/imports/refresh': { body: importOf('running') },
      'GET /rule-lab/capabilities': { body: { success: true, data: { sources: [SOURCE] } } },
      'GET /rule-lab/plans/latest': { body: { success: true, data: PLAN } },
    });
    const atStep = (step) => ({ onboarding: { status: 'in_progress', currentStep: step, completedSteps: [1, 2, 3, 4, 5].slice(0, step - 1) } });
    await world.cloud.setState(atStep(2));
    const page = await signedInPage({ path: '/app/setup' });
    const found = [];
    for (const [step, ready] of [[2, 'service-status'], [4, 'history-panel'], [6, 'plan-rule']]) {
      await world.cloud.setState(atStep(step));
      await page.reload();
      await page.getByTestId(ready).first().waitFor();
      await check(page, `setup step ${step}`, found);
    }
    assert.deepEqual(found, [], `${found.length} violations:\n${found.join('\n')}`);
    await page.close();
  });

  it('finds nothing serious on the locked screens, the coach panel and the lock view', async () => {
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
    assert.equal(await page.getByTestId('lock-view').count(), 0);
    // At 1100 px a lock leaves the coach a button; opened by the trader, the panel takes the focus,
    // and Tab leaves it like any part of the page, since it is no modal dialog. Escape closes it.
    await page.getByTestId('coach-button').click();
    const panel = page.getByTestId('coach-panel');
    await panel.waitFor();
    await check(page, 'locked dashboard with the coach panel', found);
    await waitFor(() => panel.evaluate((node) => node.contains(document.activeElement)), { what: 'the focus in the opened panel' });
    for (let tab = 0; tab < 4; tab += 1) await page.keyboard.press('Tab');
    assert.equal(await panel.evaluate((node) => node.contains(document.activeElement)), false, 'Tab stayed inside the coach panel');
    await page.getByTestId('coach-input').focus();
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    await page.getByRole('link', { name: 'Rules' }).first().click();
    await page.getByTestId('toggle-max_daily_loss').waitFor();
    await check(page, 'locked rules', found);

    await lockEverything(world, until);
    await page.reload();
    await page.getByTestId('appeal-grants').waitFor();
    await check(page, 'lock view', found);
    assert.deepEqual(found, [], `${found.length} violations:\n${found.join('\n')}`);
    await page.close();
  });

  it('keeps the keyboard in the lock view and gives it back to the page on "Open Velbrook"', async () => {
    const until = new Date(Date.now() + 3 * HOUR).toISOString();
    await lockEverything(world, until);
    const page = await signedInPage();
    const view = page.getByTestId('lock-view');
    await page.getByTestId('appeal-grants').waitFor();
    assert.equal(await page.getByRole('dialog', { name: 'Trading is locked' }).count(), 1);

    // Tab and Shift+Tab around the view twice over: focus never leaves it.
    const outside = [];
    for (const key of [...Array(12).fill('Tab'), ...Array(12).fill('Shift+Tab')]) {
      await page.keyboard.press(key);
      const where = await page.evaluate(() => {
        const view = document.querySelector('[data-testid="lock-view"]');
        const active = document.activeElement;
        return view.contains(active) ? null : `${active?.tagName} ${active?.textContent?.trim().slice(0, 30)}`;
      });
      if (where) outside.push(`${key}: ${where}`);
    }
    assert.deepEqual(outside, []);

    // Enter on what lies behind does nothing: the page under the view cannot take focus or clicks.
    const input = page.getByTestId('appeal-input');
    await input.focus();
    await page.getByRole('link', { name: 'Rules' }).first().focus();
    assert.equal(await input.evaluate((node) => node === document.activeElement), true);
    await page.keyboard.press('Enter');
    await page.waitForTimeout(300);
    assert.equal(new URL(page.url()).pathname, '/app/home');
    assert.equal(await view.evaluate((node) => node.contains(document.activeElement)), true);

    await page.getByTestId('open-velbrook').press('Enter');
    await view.waitFor({ state: 'detached' });
    const focusedInPage = await page.evaluate(() => document.activeElement !== document.body && document.querySelector('app-shell').contains(document.activeElement));
    assert.equal(focusedInPage, true);
    await page.getByRole('link', { name: 'Rules' }).first().click();
    await waitForPath(page, '/app/rules');
    await page.close();
  });
});

/** Every protected account locked: the lock view covers the window. */
function lockEverything(world, until) {
  return world.cloud.setState({
    lock: { locked: true, until, reason: 'breach', groupLocks: [] },
    appeal: { messages: [], grantsRemaining: 1, supportPhone: null },
  });
}
