// The broker list in the desktop host: the Connections table built from the service's feed and
// the cloud's accounts, the catalogue's tabs and search, and the Block action of a row.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { FEED_WITH_ACCOUNT, SNAPTRADE_WEBULL, openSignedIn } from './support/brokers.mjs';
import { screenshot, serviceRequests, signIn, texts, useWorld, waitFor, waitForPath } from './support/harness.mjs';

describe('broker list', () => {
  const world = useWorld();

  it('lists the feed account and the cloud account with balance, P&L colour and chips', async () => {
    await world.cloud.setState({ connections: [SNAPTRADE_WEBULL] });
    const page = await openSignedIn(world, '/app/brokers', { feed: FEED_WITH_ACCOUNT });
    const connections = page.getByTestId('connections').locator('table');
    await waitFor(async () => (await page.getByTestId('connection-row').count()) === 2, { what: 'two connection rows' });
    assert.equal(await page.getByTestId('connections-count').innerText(), '2 connected');
    assert.deepEqual(await texts(connections.getByTestId('connection-broker')), ['Tradovate', 'Webull']);
    assert.deepEqual(await texts(connections.getByTestId('row-name')), ['DEMO4242', '88120']);
    assert.deepEqual(await texts(connections.getByTestId('row-sub')), ['#4242', 'Webull Margin']);
    assert.deepEqual(await texts(connections.getByTestId('row-balance')), ['$50,250.75', '$1,200.00']);
    assert.deepEqual(await texts(connections.getByTestId('row-pnl')), ['-$120.50', '$35.25']);
    const pnlClasses = await connections.getByTestId('row-pnl').evaluateAll((nodes) => nodes.map((node) => node.className));
    assert.match(pnlClasses[0], /text-red-600/);
    assert.match(pnlClasses[1], /text-green-700/);
    assert.deepEqual(await texts(connections.getByTestId('row-status')), ['Connected', 'Connected']);
    const rowText = await page.getByTestId('connection-row').first().innerText();
    assert.match(rowText, /Demo/);
    // Opening the page checks the service and asks the cloud to re-read SnapTrade.
    assert.ok(serviceRequests(page, 'ping').length >= 1);
    const requests = await world.cloud.requests();
    assert.ok(requests.some((entry) => entry.method === 'POST' && entry.path === '/auth/snaptrade/sync'));
    assert.ok(requests.filter((entry) => entry.method === 'GET' && entry.path === '/connections').length >= 2);
    await screenshot(page, 'broker-list');
    await page.close();
  });

  it('searches by name in any case and keeps the tab counts; every entry links to its page', async () => {
    const page = await openSignedIn(world, '/app/brokers');
    const table = page.getByTestId('catalogue-table');
    await table.waitFor();
    const counts = async () => texts(page.getByTestId('tab-count'));
    const before = await counts();
    assert.deepEqual(before, ['31', '25', '13', '4', '10', '4']);
    await page.getByTestId('broker-search').fill('WEBULL');
    await waitFor(async () => (await table.getByTestId('catalogue-row').count()) === 2, { what: 'two Webull rows' });
    assert.deepEqual(await texts(table.getByTestId('catalogue-name')), ['Webull', 'Webull Canada']);
    assert.deepEqual(await counts(), before);
    await page.getByTestId('tab-futures').click();
    await page.getByTestId('no-brokers').waitFor();
    assert.equal(await page.getByTestId('no-brokers').innerText(), 'No brokers match.');
    await page.getByTestId('broker-search').fill('');
    // The cleared search shows the tab's rows again once the table has rendered them.
    await waitFor(async () => (await table.getByTestId('catalogue-row').count()) === 4, { what: 'the futures rows' });
    assert.deepEqual(await texts(table.getByTestId('catalogue-name')), ['Interactive Brokers', 'NinjaTrader', 'tastytrade', 'Tradovate']);
    assert.deepEqual(await texts(table.getByTestId('catalogue-action')), ['Connect →', 'Connect →', 'Connect →', 'Connect →']);
    await page.getByTestId('tab-forex').click();
    await table.getByText('FOREX.com').click();
    await waitForPath(page, '/app/brokers/forex-com');
    await page.close();
  });

  it('keeps the Block of a cloud row enabled while the service is unreachable, and locks its account group in the cloud', async () => {
    await world.cloud.setState({ connections: [SNAPTRADE_WEBULL] });
    const page = await world.newPage({ desktop: true });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.addInitScript(() => {
      for (const type of ['ping', 'get_status', 'get_feed', 'get_rules']) window.__bridge.failures[type] = 1000;
    });
    await page.goto(`${world.siteOrigin}/app/brokers`);
    const block = page.getByTestId('row-block');
    await block.waitFor();
    assert.equal(await block.isEnabled(), true);
    await world.cloud.clearLog();
    await block.click();
    await page.getByTestId('confirm-accept').click();
    await waitFor(async () => (await world.cloud.requests()).some((entry) => entry.method === 'POST' && entry.path === '/lock'), {
      what: 'the cloud group lock',
    });
    const lock = (await world.cloud.requests()).find((entry) => entry.method === 'POST' && entry.path === '/lock');
    assert.equal(lock.body.reason, 'Manual block from Connections');
    assert.equal(serviceRequests(page, 'apply_block').length, 0);
    await page.close();
  });
});
