// A rule break whose lock is in force, against the fake cloud's own figures: home's month, the
// Insights overview, My month and its share preview count it once and alike, as the cloud's
// figures count the day the lock began.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';

const MINUTE = 60_000;

/** Two clean trades closed this morning (UTC), before the lock. */
function morningTrades() {
  const day = new Date().toISOString().slice(0, 10);
  return [['t-1', '00:10', '00:20', 120], ['t-2', '00:40', '00:50', -80]].map(([id, entry, exit, netPnl]) => ({
    id, symbol: 'MESH7', contract: 'Mar 2027', instrument: 'Futures', side: 'long', quantity: 1, entryPrice: 6000, exitPrice: 6000 + netPnl / 5,
    entryTime: `${day}T${entry}:00Z`, exitTime: `${day}T${exit}:00Z`, netPnl, grossPnl: netPnl, pnlInDollars: true, holdSeconds: 600,
    holdType: 'Intraday', commission: 0, fees: 0, account: 'A7', broker: 'tradovate', closeReason: 'manual_exit', violations: [],
  }));
}

describe('a rule break in force', () => {
  const world = useWorld();

  it("counts once on home, the Insights overview, My month and the share preview, as the cloud's figures count the lock's day", async () => {
    const began = new Date(Math.max(Date.now() - 10 * MINUTE, Date.parse(`${new Date().toISOString().slice(0, 10)}T01:00:00Z`)));
    await world.cloud.setState({
      trades: morningTrades(),
      lockRelays: [{ group: 'tradovate', reason: 'daily_loss', began: began.toISOString() }],
      lock: {
        locked: false,
        updatedAt: began.toISOString(),
        groupLocks: [{ group: 'tradovate', locked: true, reason: 'daily_loss', until: new Date(Date.now() + 180 * MINUTE).toISOString(), version: 1 }],
      },
    });
    const page = await world.newPage({ desktop: true });
    await page.setViewportSize({ width: 1280, height: 900 });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    const lines = async (testId) => (await page.getByTestId(testId).innerText()).split('\n').map((line) => line.trim());
    const shows = (testId, line, what) => waitFor(async () => (await lines(testId)).includes(line), { what });

    // The lock view covers the app until the trader goes on under the banner.
    await page.getByTestId('open-velbrook').click();
    await shows('this-month', '1 rule break', "home's month");
    await page.getByRole('link', { name: 'Insights' }).click();
    await waitFor(async () => (await page.getByTestId('rhythm-counts').innerText()).includes('1 rule stopped me'), { what: 'the overview' });
    await page.getByTestId('tab-reports').click();
    await shows('report-card', '1 time your rules stopped trading', 'My month');
    await page.getByTestId('report-share').click();
    await page.getByTestId('share-choice-evidence').check();
    await waitFor(async () => (await lines('share-preview')).some((line) => line.startsWith('1 rule stop - ')), { what: 'the share preview' });
    assert.equal((await lines('share-preview')).filter((line) => / rule stops? - /.test(line)).length, 1);
    await page.close();
  });
});
