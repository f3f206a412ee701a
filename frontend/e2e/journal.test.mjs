// The trade journal against the fake cloud: the cloud's query strings, paging and a selection
// kept across pages, the spreadsheet download, a trade's detail with its notes, and the
// performance overview with its share card.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { describe, it } from 'node:test';
import { exportBytes } from '../../testing/fakes/cloud-web/journal-routes.mjs';
import { savePicture, screenshot, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';

const HOUR = 3_600_000;
/** An id holding every character that could break a query or a path. */
const ODD_ID = 'a&b#c+d=e,f/g';
const SYMBOLS = ['ESZ6', 'NQZ6', 'CLF7', 'GCG7'];

/** Trades closed an hour apart, newest first; the second one carries the odd id. */
function makeTrades(count) {
  const now = Date.now();
  return Array.from({ length: count }, (_, index) => {
    const exit = now - (index + 1) * HOUR;
    const long = index % 2 === 0;
    const entryPrice = 100;
    const exitPrice = index % 3 === 0 ? 102 : 99;
    const netPnl = (long ? exitPrice - entryPrice : entryPrice - exitPrice) * 50 - 4.5;
    return {
      id: index === 1 ? ODD_ID : `t-${String(index).padStart(3, '0')}`,
      symbol: SYMBOLS[index % SYMBOLS.length],
      contract: 'Dec 2026',
      instrument: 'Futures',
      side: long ? 'long' : 'short',
      quantity: 1 + (index % 3),
      entryPrice,
      exitPrice,
      entryTime: new Date(exit - 1800_000).toISOString(),
      exitTime: new Date(exit).toISOString(),
      netPnl,
      grossPnl: netPnl + 4.5,
      pnlInDollars: index % 10 !== 9,
      holdSeconds: 1800,
      holdType: 'Intraday',
      commission: 3,
      fees: 1.5,
      account: index % 2 === 0 ? 'APEX-1001' : 'TOPSTEP-7',
      broker: 'tradovate',
      closeReason: 'stop_loss_hit',
      violations: index % 7 === 0 ? ['max_trades'] : [],
    };
  });
}

/** The journal's own page loads (the home page asks for its last five trades too). */
const historyRequests = async (world) =>
  (await world.cloud.requests()).filter(
    (entry) => entry.method === 'GET' && entry.path === '/trade-history' && entry.query.includes('pageSize=50'),
  );
/** The local date as MMDDYYYY in the page's zone (the harness runs the page in New York time). */
const newYorkStamp = () => {
  const parts = new Intl.DateTimeFormat('en-US', { timeZone: 'America/New_York', year: 'numeric', month: '2-digit', day: '2-digit' })
    .formatToParts(new Date());
  const part = (type) => parts.find((entry) => entry.type === type).value;
  return `${part('month')}${part('day')}${part('year')}`;
};

describe('trade journal', () => {
  const world = useWorld();

  async function openJournal(trades) {
    await world.cloud.setState({ trades });
    const page = await world.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await world.cloud.clearLog();
    await page.getByRole('link', { name: 'Journal' }).first().click();
    await waitForPath(page, '/app/journal');
    return page;
  }

  it('asks the cloud for pages of fifty, debounces the search, sorts on the server and sends the period start', async () => {
    const page = await openJournal(makeTrades(120));
    const pageLabel = page.getByTestId('journal-page');
    await waitFor(async () => (await pageLabel.count()) === 1 && (await pageLabel.innerText()) === 'Page 1 of 3', { what: 'page 1 of 3' });
    assert.equal(await page.getByTestId('journal-showing').innerText(), 'Showing 50 of 120 trades');
    assert.equal(await page.getByTestId('journal-row').count(), 50);
    assert.deepEqual((await historyRequests(world)).map((entry) => entry.query), ['?page=1&pageSize=50&sortBy=exitTime&sortDir=desc']);
    assert.equal(await page.getByTestId('page-previous').isDisabled(), true);
    await screenshot(page, 'journal');

    // Three quick keystrokes make one request, from page 1.
    await page.getByTestId('page-next').click();
    await waitFor(async () => (await pageLabel.innerText()) === 'Page 2 of 3', { what: 'page 2' });
    await world.cloud.clearLog();
    // Three keystrokes in one go: a busy machine cannot stretch them past the 300 ms wait.
    await page.getByTestId('filter-search').evaluate((input) => {
      for (const text of ['e', 'es', 'esz']) {
        input.value = text;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
    });
    await waitFor(async () => (await historyRequests(world)).length === 1, { what: 'the debounced search' });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual((await historyRequests(world)).map((entry) => entry.query), ['?page=1&pageSize=50&q=esz&sortBy=exitTime&sortDir=desc']);
    await waitFor(async () => (await page.getByTestId('journal-showing').innerText()) === 'Showing 30 of 30 trades', { what: 'the search result' });
    await page.getByTestId('filter-search').fill('');
    await waitFor(async () => (await historyRequests(world)).length === 2, { what: 'the cleared search' });

    // The sorted column flips to ascending; another column starts descending.
    await world.cloud.clearLog();
    await page.getByTestId('sort-exitTime').click();
    await waitFor(async () => (await page.getByTestId('sort-exitTime').innerText()) === 'Exit time ↑', { what: 'the ascending arrow' });
    await page.getByTestId('sort-symbol').click();
    await waitFor(async () => (await historyRequests(world)).length === 2, { what: 'two sorted loads' });
    assert.deepEqual((await historyRequests(world)).map((entry) => entry.query), [
      '?page=1&pageSize=50&sortBy=exitTime&sortDir=asc',
      '?page=1&pageSize=50&sortBy=symbol&sortDir=desc',
    ]);

    // A period sends its start instant; the last page cannot go further.
    await world.cloud.clearLog();
    const chosenAt = Date.now();
    await page.getByTestId('filter-period').selectOption('1w');
    await waitFor(async () => (await historyRequests(world)).length === 1, { what: 'the period load' });
    const params = new URLSearchParams((await historyRequests(world))[0].query);
    const from = Date.parse(params.get('from'));
    assert.ok(Math.abs(from - (chosenAt - 7 * 24 * HOUR)) < 60_000, `from ${params.get('from')}`);
    assert.equal(params.get('sortBy'), 'symbol');
    await page.getByTestId('filter-period').selectOption('all');
    await waitFor(async () => (await pageLabel.innerText()) === 'Page 1 of 3', { what: 'all trades again' });
    await page.getByTestId('page-next').click();
    await waitFor(async () => (await pageLabel.innerText()) === 'Page 2 of 3', { what: 'page 2' });
    await page.getByTestId('page-next').click();
    await waitFor(async () => (await pageLabel.innerText()) === 'Page 3 of 3', { what: 'page 3' });
    assert.equal(await page.getByTestId('page-next').isDisabled(), true);
    assert.equal(await page.getByTestId('journal-showing').innerText(), 'Showing 20 of 120 trades');
    await page.close();
  });

  it('keeps a selection across pages and downloads exactly those trades as the cloud spreadsheet', async () => {
    const trades = makeTrades(60);
    const page = await openJournal(trades);
    await waitFor(async () => (await page.getByTestId('journal-row').count()) === 50, { what: 'the first page' });
    const boxes = page.getByTestId('select-trade');
    await boxes.nth(1).check();
    await boxes.nth(2).check();
    await page.getByTestId('page-next').click();
    await waitFor(async () => (await page.getByTestId('journal-row').count()) === 10, { what: 'page 2' });
    await boxes.nth(0).check();
    const exportButton = page.getByTestId('journal-export');
    await waitFor(async () => (await exportButton.innerText()) === 'Export 3', { what: 'the third ticked trade counted' });
    assert.equal(await page.getByTestId('trade-detail').count(), 0, 'ticking a box opens no detail');

    const [download] = await Promise.all([page.waitForEvent('download'), exportButton.click()]);
    assert.equal(download.suggestedFilename(), `VBK_Trades_${newYorkStamp()}.xlsx`);
    const selected = [ODD_ID, trades[2].id, trades[50].id];
    assert.deepEqual(await readFile(await download.path()), exportBytes(selected));
    const exported = (await world.cloud.requests()).filter((entry) => entry.path === '/trade-history/export.xlsx');
    assert.deepEqual(exported.map((entry) => entry.query), [`?ids=${selected.map(encodeURIComponent).join(',')}`]);
    assert.match(exported[0].authorization, /^Bearer /);

    // A period change empties the selection; an export then sends the filters from page 1.
    await page.getByTestId('filter-side').selectOption('short');
    await waitFor(async () => (await exportButton.innerText()) === 'Export', { what: 'the emptied selection' });
    const [filtered] = await Promise.all([page.waitForEvent('download'), exportButton.click()]);
    const shortIds = trades.filter((trade) => trade.side === 'short').map((trade) => trade.id);
    assert.deepEqual(await readFile(await filtered.path()), exportBytes(shortIds));
    const last = (await world.cloud.requests()).filter((entry) => entry.path === '/trade-history/export.xlsx').at(-1);
    assert.equal(last.query, '?page=1&pageSize=50&side=short&sortBy=exitTime&sortDir=desc');
    await page.close();
  });

  it('draws a trade from entry to exit and keeps typed notes when another device saved first', async () => {
    const trades = makeTrades(5);
    const page = await openJournal(trades);
    // The odd-id trade: short from 100 to 99, a win; the higher entry sits at the top of the curve.
    await page.getByTestId('journal-row').nth(1).click();
    const detail = page.getByTestId('trade-detail');
    await detail.waitFor();
    assert.equal(await page.getByTestId('detail-curve-path').getAttribute('d'), 'M 48 58 C 180 58 340 158 472 158');
    assert.deepEqual(
      [await page.getByTestId('detail-entry-marker').getAttribute('cy'), await page.getByTestId('detail-exit-marker').getAttribute('cy')],
      ['58', '158'],
    );
    assert.equal(await page.getByTestId('detail-pnl').innerText(), '+$45.50');
    assert.equal(await page.getByTestId('detail-delta').innerText(), '-1.00 pts');
    await screenshot(page, 'journal-trade-detail');

    const annotationPath = `/trade-history/${encodeURIComponent(ODD_ID)}/annotation`;
    const puts = async () => (await world.cloud.requests()).filter((entry) => entry.method === 'PUT' && entry.path === annotationPath);
    await page.getByTestId('annotation-notes').fill('Waited for the pullback.');
    await page.getByTestId('annotation-tags').fill('a, ,b,,c');
    await page.getByTestId('annotation-save').click();
    await page.getByTestId('annotation-saved').waitFor();
    assert.deepEqual((await puts()).map((entry) => entry.body), [{ notes: 'Waited for the pullback.', tags: ['a', 'b', 'c'], version: 0 }]);

    // Another device saves the same trade's notes; this panel still holds version 1.
    const elsewhere = trades.map((trade) => (trade.id === ODD_ID ? { ...trade, annotation: { notes: 'From my phone', tags: [], version: 7 } } : trade));
    await world.cloud.setState({ trades: elsewhere });
    await page.getByTestId('annotation-notes').fill('Waited for the pullback. Sized down.');
    await page.getByTestId('annotation-save').click();
    const notice = page.getByTestId('annotation-notice');
    await notice.waitFor();
    assert.match(await notice.innerText(), /not saved/);
    assert.equal(await page.getByTestId('annotation-notes').inputValue(), 'Waited for the pullback. Sized down.');
    assert.equal(await page.getByTestId('annotation-saved').count(), 0);

    // The stored version was read back, so saving again goes through and replaces the notes.
    await page.getByTestId('annotation-save').click();
    await page.getByTestId('annotation-saved').waitFor();
    assert.deepEqual((await puts()).map((entry) => [entry.body.version, entry.status]), [[0, 200], [1, 409], [7, 200]]);
    assert.equal(await page.getByTestId('annotation-notice').count(), 0);

    await page.getByTestId('detail-close').click();
    await detail.waitFor({ state: 'detached' });
    await page.close();
  });

  it('shows the all-time overview from the cloud, falls back to the page trades, and saves the share card', async () => {
    await world.cloud.setState({
      community: {
        profile: { displayName: 'swing desk', handle: 'swingdesk', followerCount: 3 },
        metrics: { netPnl: 1234.5, winRate: 55, totalTrades: 11, avgWin: 300, avgLoss: -150 },
      },
    });
    const page = await openJournal(makeTrades(4));
    const values = page.getByTestId('overview-value');
    await waitFor(async () => (await values.allInnerTexts()).join(' | ') === '$1,234.50 | 55.0% | $300.00 | -$150.00', {
      what: 'the cloud figures',
    });
    assert.equal(await page.getByTestId('overview-source').innerText(), 'All-time broker-synced metrics');

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('share-card').click()]);
    assert.equal(download.suggestedFilename(), `VBK_Performance_${newYorkStamp()}.png`);
    const png = await readFile(await download.path());
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1200, 630]);
    assert.equal(await page.getByTestId('share-notice').innerText(), 'Image downloaded.');
    await savePicture('performance-card', png);

    // Without the cloud's figures the page's dollar trades stand in: +95.5, +45.5, -54.5 and -104.5.
    await world.cloud.setState({ community: null });
    await page.reload();
    await page.getByTestId('overview-fallback-note').waitFor();
    assert.equal(await page.getByTestId('overview-source').innerText(), 'Current journal-page metrics');
    await waitFor(async () => (await values.allInnerTexts()).join(' | ') === '-$18.00 | 50.0% | $70.50 | -$79.50', {
      what: 'the page figures',
    });
    await page.close();
  });
});
