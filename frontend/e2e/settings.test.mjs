// The settings page against the fake cloud: the theme kept across a reload from its first paint,
// the data export's password check and download, account deletion and signing out everywhere.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { describe, it } from 'node:test';
import { screenshot, serviceRequests, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { requestsTo } from './support/insights.mjs';

async function openSettings(world) {
  const page = await world.newPage({ desktop: true });
  await signIn(page, world.siteOrigin);
  await waitForPath(page, '/app/home');
  await page.goto(`${world.siteOrigin}/app/settings`);
  await page.getByTestId('settings-email').waitFor();
  return page;
}

const signedOut = (page) => waitForPath(page, '/login');

describe('settings page', () => {
  const world = useWorld();

  it('keeps the dark theme across a reload without a light first paint', async () => {
    const page = await openSettings(world);
    await page.getByTestId('theme-dark').click();
    assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'dark');
    await screenshot(page, 'settings-dark');
    // The class is on the root before any script of the app runs.
    await page.addInitScript(() => {
      document.addEventListener('readystatechange', () => {
        if (document.readyState === 'interactive') window.__darkAtFirstPaint = document.documentElement.classList.contains('dark');
      });
    });
    await page.reload();
    await page.getByTestId('settings-email').waitFor();
    assert.equal(await page.evaluate(() => window.__darkAtFirstPaint), true);
    assert.equal(await page.getByTestId('theme-dark').getAttribute('aria-pressed'), 'true');
    await page.getByTestId('theme-light').click();
    await screenshot(page, 'settings');
    await page.close();
  });

  it('asks for the password before exporting, then downloads the export under its dated name', async () => {
    await world.cloud.answer({ 'POST /auth/account-export': { body: { user: { email: 'trader@example.com' }, trades: [] } } });
    const page = await openSettings(world);
    await page.getByTestId('export-data').click();
    assert.equal(await page.getByTestId('export-error').innerText(), 'Enter your current password to export your data.');
    assert.equal(requestsTo(await world.cloud.requests(), 'POST', '/auth/account-export').length, 0);

    await page.getByTestId('export-password').fill(' ');
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('export-data').click()]);
    const name = `velbrook-account-${new Date().toISOString().slice(0, 10)}.json`;
    assert.equal(download.suggestedFilename(), name);
    assert.equal(
      await readFile(await download.path(), 'utf8'),
      JSON.stringify({ user: { email: 'trader@example.com' }, trades: [] }, null, 2),
    );
    assert.equal(await page.getByTestId('export-success').innerText(), `Export downloaded as ${name}.`);
    assert.deepEqual(requestsTo(await world.cloud.requests(), 'POST', '/auth/account-export').map((entry) => entry.body), [{ password: ' ' }]);
    assert.equal(await page.getByTestId('export-password').inputValue(), '');
    await page.close();
  });

  it('deletes the account only after confirmation and signs out, telling the service', async () => {
    await world.cloud.answer({ 'DELETE /auth/account': { status: 500, body: { message: 'down' } } });
    const page = await openSettings(world);
    await page.getByTestId('delete-password').fill('correct-horse');
    await page.getByTestId('delete-account').click();
    await page.getByTestId('confirm-cancel').click();
    assert.equal(await page.getByTestId('delete-password').inputValue(), 'correct-horse');
    assert.equal(requestsTo(await world.cloud.requests(), 'DELETE', '/auth/account').length, 0);

    await page.getByTestId('delete-account').click();
    await page.getByTestId('confirm-accept').click();
    await page.getByTestId('delete-error').waitFor();
    assert.equal(await page.getByTestId('delete-error').innerText(), 'Could not delete your account. Please try again or contact support.');
    assert.equal(await page.getByTestId('delete-password').inputValue(), '');

    await world.cloud.answer({ 'DELETE /auth/account': { status: 200, body: { deleted: true } } });
    await page.getByTestId('delete-password').fill('correct-horse');
    await page.getByTestId('delete-account').click();
    await page.getByTestId('confirm-accept').click();
    await signedOut(page);
    const deletions = requestsTo(await world.cloud.requests(), 'DELETE', '/auth/account');
    assert.deepEqual(deletions.map((entry) => [entry.status, entry.body]), [
      [500, { password: 'correct-horse' }],
      [200, { password: 'correct-horse' }],
    ]);
    assert.ok(serviceRequests(page, 'clear_cloud_auth').length >= 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('__test-bridge-secure-session')), null);
    await page.close();
  });

  it('signs out everywhere once the cloud accepts, and stays signed in when it does not', async () => {
    await world.cloud.script({ method: 'POST', path: '/auth/logout-all', status: 503, body: { message: 'busy' }, times: 1 });
    await world.cloud.answer({ 'POST /auth/logout-all': { body: { revoked: 3 } } });
    const page = await openSettings(world);
    await page.getByTestId('sign-out-everywhere').click();
    await page.getByTestId('confirm-accept').click();
    await page.getByTestId('sessions-error').waitFor();
    assert.equal(await page.getByTestId('sessions-error').innerText(), 'Could not sign out your other devices. Please try again.');
    assert.equal(new URL(page.url()).pathname, '/app/settings');

    await page.getByTestId('sign-out-everywhere').click();
    await page.getByTestId('confirm-accept').click();
    await signedOut(page);
    await waitFor(() => serviceRequests(page, 'clear_cloud_auth').length >= 1, { what: 'clear_cloud_auth' });
    assert.equal(requestsTo(await world.cloud.requests(), 'POST', '/auth/logout-all').length, 2);
    await page.close();
  });
});
