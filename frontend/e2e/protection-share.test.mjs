// Shared protection links against the fake cloud: the open snapshot for a signed-out visitor
// (no bearer token sent), an expired link, a partner's read-only access, and a signed-in viewer
// copying a shared plan into a plan review.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { screenshot, signIn, useWorld, waitForPath } from './support/harness.mjs';
import { requestsTo } from './support/insights.mjs';

const PLAN = {
  type: 'plan',
  title: 'Calm mornings',
  name: 'Dana',
  rules: [{ id: 'max_trades', value: 4 }, { id: 'brand_new_rule', value: 1 }],
  facts: { ruleLocks: 2, selfStops: 1, rulesHeldSessions: 9 },
  estimates: [{ low: 1234.5, high: 5678, currency: 'USD' }],
  verified: true,
  badge: { name: '30 clean days', description: 'No broken rule for 30 trading days.' },
  disclosure: 'Past results and estimates are not promises.',
};

describe('protection share page', () => {
  const world = useWorld();

  it('shows a shared plan to a signed-out visitor without a token, and says when a link is gone', async () => {
    await world.cloud.answer({
      'GET /protection-shares/tok%2F1': { body: { success: true, data: PLAN } },
      'GET /protection-shares/old': { status: 404, body: { success: false } },
    });
    const page = await world.newPage();
    await page.goto(`${world.siteOrigin}/protection/tok%2F1`);
    await page.getByTestId('shared-snapshot').waitFor();
    const rules = await page.getByTestId('shared-rule').allInnerTexts();
    assert.deepEqual(rules.map((text) => text.replace(/\s+/g, ' ')), ['Maximum trades each day 4', 'Protection rule 1']);
    assert.equal(await page.getByTestId('shared-estimate').innerText(), '$1,235–$5,678');
    assert.equal(await page.getByTestId('share-sign-in').count(), 1);
    const views = requestsTo(await world.cloud.requests(), 'GET', '/protection-shares/tok%2F1');
    assert.deepEqual(views.map((entry) => entry.authorization), [null]);
    await screenshot(page, 'protection-share');

    await page.getByTestId('share-sign-in').click();
    await waitForPath(page, '/login');
    await page.goto(`${world.siteOrigin}/protection/old`);
    await page.getByTestId('share-error').waitFor();
    assert.equal(await page.getByTestId('share-error').innerText(), 'This private link expired or was removed.');
    await page.close();
  });

  it('lets a signed-in viewer copy a shared plan to a connected account and review it in Rules', async () => {
    await world.cloud.answer({
      'GET /protection-shares/tok-2': { body: { success: true, data: PLAN } },
      'GET /rule-lab/capabilities': {
        body: { success: true, data: { sources: [
          { broker: 'tradovate', label: 'Tradovate · A1', account: 'A1', currency: 'USD', connected: true, enforcementMode: 'hard', eligibleTrades: 10 },
          { broker: 'alpaca', label: 'Old', account: 'X', currency: 'USD', connected: false, enforcementMode: 'soft', eligibleTrades: 0 },
          { broker: 'tradovate', label: 'Tradovate · B2', account: 'B2', currency: 'USD', connected: true, enforcementMode: 'hard', eligibleTrades: 3 },
        ] } },
      },
      'POST /protection-shares/tok-2/use': { body: { success: true, data: { id: 'plan-9', version: 1 } } },
      'POST /rule-lab/plans/plan-9/review': { body: { success: true, data: { id: 'review-3' } } },
    });
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.goto(`${world.siteOrigin}/protection/tok-2`);
    await page.getByTestId('share-use').waitFor();
    assert.deepEqual(await page.getByTestId('share-source').locator('option').allInnerTexts(), ['Tradovate · A1', 'Tradovate · B2']);
    await page.getByTestId('share-source').selectOption({ index: 1 });
    await page.getByTestId('share-use').click();
    await waitForPath(page, '/app/rules');
    assert.equal(new URL(page.url()).searchParams.get('planReview'), 'review-3');
    const use = requestsTo(await world.cloud.requests(), 'POST', '/protection-shares/tok-2/use')[0];
    assert.deepEqual(use.body, { scope: { broker: 'tradovate', account: 'B2', currency: 'USD' } });
    await page.close();
  });

  it('shows a partner read-only access without any copy or sign-in offer', async () => {
    await world.cloud.answer({ 'GET /protection-access/acc-1': { body: { success: true, data: { ...PLAN, type: 'report' } } } });
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.goto(`${world.siteOrigin}/protection-access/acc-1`);
    await page.getByTestId('share-read-only').waitFor();
    assert.equal(await page.getByTestId('share-use').count(), 0);
    assert.equal(await page.getByTestId('share-sign-in').count(), 0);
    assert.equal(requestsTo(await world.cloud.requests(), 'GET', '/rule-lab/capabilities').length, 0);
    await page.close();
  });
});
