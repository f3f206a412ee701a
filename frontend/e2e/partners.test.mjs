// The Accountability page against the fake cloud: the partner list, adding one (and the known
// e-mail refused), editing, the test e-mail and removal, with the partner id kept to one path
// segment.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { screenshot, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { requestsTo } from './support/insights.mjs';

const SAM = {
  id: 'p/1',
  name: 'Sam Lee',
  email: 'sam@example.com',
  phone: null,
  receives_daily_report: true,
  receives_rule_violations: false,
  receives_lock_events: true,
};
const PHONE_ONLY = { ...SAM, id: 'p-2', name: 'Kim', email: null, phone: '+1 555 0100' };
const GONE = { ...SAM, id: 'p-3', name: 'Former', is_active: false };

describe('accountability partners', () => {
  const world = useWorld();

  it('adds, refuses a known e-mail, edits, tests and removes partners', async () => {
    await world.cloud.answer({
      'GET /partners': { body: [SAM, PHONE_ONLY, GONE] },
      'POST /partners': { status: 201, body: { id: 'p-4' } },
      'PUT /partners/p%2F1': { body: { ...SAM, name: 'Sam L.' } },
      'POST /partners/p%2F1/test-report': { body: { sent: true } },
      'DELETE /partners/p%2F1': { body: { removed: true } },
    });
    await world.cloud.script({ method: 'POST', path: '/partners', status: 409, body: { message: 'exists' }, times: 1 });
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.getByRole('link', { name: 'Accountability' }).first().click();
    await waitForPath(page, '/app/partners');
    const rows = page.getByTestId('partner-row');
    await waitFor(async () => (await rows.count()) === 2, { what: 'the active partners' });
    assert.deepEqual(await rows.allInnerTexts().then((texts) => texts.map((text) => text.split('\n')[0])), ['Sam Lee', 'Kim']);
    assert.equal(await rows.nth(1).getByTestId('partner-test').isDisabled(), true);

    await page.getByTestId('add-name').fill('  Alex  ');
    await page.getByTestId('add-email').fill('   ');
    assert.equal(await page.getByTestId('add-partner').isDisabled(), true);
    await page.getByTestId('add-email').fill(' sam@example.com ');
    await page.getByTestId('add-partner').click();
    await page.getByTestId('partners-error').waitFor();
    assert.equal(await page.getByTestId('partners-error').innerText(), 'This email is already a partner.');
    assert.equal(await page.getByTestId('add-name').inputValue(), '  Alex  ');
    await page.getByTestId('add-email').fill('alex@example.com');
    await page.getByTestId('add-partner').click();
    await waitFor(async () => (await page.getByTestId('add-name').inputValue()) === '', { what: 'the emptied form' });
    assert.deepEqual(requestsTo(await world.cloud.requests(), 'POST', '/partners').map((entry) => [entry.status, entry.body]), [
      [409, { name: 'Alex', email: 'sam@example.com' }],
      [201, { name: 'Alex', email: 'alex@example.com' }],
    ]);

    await rows.first().getByTestId('partner-edit').click();
    await page.getByTestId('edit-name').fill('Sam L.');
    await page.getByTestId('edit-violations').check();
    await page.getByTestId('edit-save').click();
    await page.getByTestId('edit-name').waitFor({ state: 'detached' });
    assert.deepEqual(requestsTo(await world.cloud.requests(), 'PUT', '/partners/p%2F1')[0].body, {
      name: 'Sam L.',
      email: 'sam@example.com',
      receives_daily_report: true,
      receives_rule_violations: true,
      receives_lock_events: true,
    });

    await rows.first().getByTestId('partner-test').click();
    await page.getByTestId('partners-status').waitFor();
    assert.equal(await page.getByTestId('partners-status').innerText(), 'Test email sent to sam@example.com.');
    await screenshot(page, 'partners');

    await world.cloud.answer({ 'GET /partners': { body: [PHONE_ONLY] } });
    await rows.first().getByTestId('partner-remove').click();
    await waitFor(async () => (await rows.count()) === 1, { what: 'the partner removed' });
    assert.equal(requestsTo(await world.cloud.requests(), 'DELETE', '/partners/p%2F1').length, 1);
    await page.close();
  });

  // The test e-mail's answer, and what the page says of it until the partner goes.
  const TEST_ANSWERS = {
    sent: [{ body: { sent: true } }, 'partners-status'],
    'not sent': [{ status: 503, body: { message: 'unavailable' } }, 'partners-error'],
  };
  for (const [how, [answer, said]] of Object.entries(TEST_ANSWERS)) {
    it(`takes what it said of a partner away with the partner: the test e-mail ${how}`, async () => {
      await world.cloud.answer({
        'GET /partners': { body: [SAM, PHONE_ONLY] },
        'POST /partners/p%2F1/test-report': answer,
        'DELETE /partners/p%2F1': { body: { removed: true } },
      });
      const page = await world.newPage({ desktop: true });
      await signIn(page, world.siteOrigin);
      await waitForPath(page, '/app/home');
      await page.goto(`${world.siteOrigin}/app/partners`);
      const rows = page.getByTestId('partner-row');
      await waitFor(async () => (await rows.count()) === 2, { what: 'the partners' });
      await rows.first().getByTestId('partner-test').click();
      await page.getByTestId(said).waitFor();

      await world.cloud.answer({ 'GET /partners': { body: [PHONE_ONLY] } });
      await rows.first().getByTestId('partner-remove').click();
      await waitFor(async () => (await rows.count()) === 1, { what: 'the partner removed' });
      assert.equal(await page.getByTestId(said).count(), 0, `${said} stays after its partner is gone`);
      await page.close();
    });
  }

  it('says a failed list failed and offers a retry, and tells an add the server failed from one it refused', async () => {
    await world.cloud.answer({ 'GET /partners': { status: 503, body: { message: 'unavailable' } } });
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.goto(`${world.siteOrigin}/app/partners`);
    const failed = page.getByTestId('partners-load-failed');
    await failed.waitFor();
    assert.match(await failed.innerText(), /^Could not load your partners\.\s+Retry$/);
    assert.equal(await page.getByTestId('partners-empty').count(), 0);

    await world.cloud.answer({ 'GET /partners': { body: [SAM] } });
    await page.getByTestId('partners-retry').click();
    await waitFor(async () => (await page.getByTestId('partner-row').count()) === 1, { what: 'the list after the retry' });
    assert.equal(await failed.count(), 0);

    await page.getByTestId('add-name').fill('Alex');
    await page.getByTestId('add-email').fill('alex@example.com');
    const refusals = [
      [{ status: 500, body: { message: 'smtp down' } }, 'The Velbrook server ran into a problem. Please try again in a few minutes.'],
      [{ status: 422, body: { message: 'Partners cannot be yourself.' } }, 'Partners cannot be yourself.'],
      [{ status: 400, body: {} }, 'Could not add the partner — check the email format.'],
    ];
    for (const [answer, text] of refusals) {
      await world.cloud.script({ method: 'POST', path: '/partners', times: 1, ...answer });
      await page.getByTestId('add-partner').click();
      await waitFor(async () => (await page.getByTestId('partners-error').count()) === 1 && (await page.getByTestId('partners-error').innerText()) === text, {
        what: `the answer to ${answer.status}`,
      });
    }
    assert.equal(await page.getByTestId('add-email').inputValue(), 'alex@example.com');
    await page.close();
  });
});
