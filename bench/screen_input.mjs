#!/usr/bin/env node
// How fast the front end's screens answer: for every signed-in screen's search and filter
// fields, the median time from a keystroke to the end of the next frame (the keystroke's
// event time to a task queued by the first animation frame after it), and the sign-in
// screen's first contentful paint, cold, beside a blank page from the same server. Targets:
// every field under 50 ms; the sign-in paint within 2x the blank page.
//
// Usage: node bench/screen_input.mjs [build folder]   (default: frontend/dist/velbrook-e2e/browser,
// from `npx ng build --configuration e2e` in frontend/). Runs Debian's Chromium headless against
// the fake cloud of testing/fakes/cloud-web, both on 127.0.0.1.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../frontend/node_modules/playwright-core/index.mjs';
import { TRADER, signIn, waitForPath } from '../frontend/e2e/support/harness.mjs';
import { startNodeServer, waitFor } from '../frontend/e2e/support/processes.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const build = resolve(process.argv[2] ?? join(repo, 'frontend', 'dist', 'velbrook-e2e', 'browser'));
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const PAINT_RUNS = 15;
const KEYSTROKES = 24;
const BLANK = '<!doctype html><html><head><title>blank</title></head><body><p>.</p></body></html>';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;

/** Trades closed an hour apart, newest first, spread over four symbols, two accounts. */
function makeTrades(count) {
  const now = Date.now();
  return Array.from({ length: count }, (_, index) => {
    const exit = now - (index + 1) * 3_600_000;
    const long = index % 2 === 0;
    const exitPrice = index % 3 === 0 ? 102 : 99;
    const netPnl = (long ? exitPrice - 100 : 100 - exitPrice) * 50 - 4.5;
    return {
      id: `t-${index}`, symbol: ['ESZ6', 'NQZ6', 'CLF7', 'GCG7'][index % 4], contract: 'Dec 2026', instrument: 'Futures',
      side: long ? 'long' : 'short', quantity: 1 + (index % 3), entryPrice: 100, exitPrice,
      entryTime: new Date(exit - 1_800_000).toISOString(), exitTime: new Date(exit).toISOString(), netPnl,
      grossPnl: netPnl + 4.5, pnlInDollars: index % 10 !== 9, holdSeconds: 1800, holdType: 'Intraday', commission: 3,
      fees: 1.5, account: index % 2 === 0 ? 'APEX-1001' : 'TOPSTEP-7', broker: 'tradovate', closeReason: 'stop_loss_hit',
      violations: index % 7 === 0 ? ['max_trades'] : [],
    };
  });
}

/** Records, for every keystroke, the time from its event to the end of the frame after it. */
function watchFrames() {
  window.__frames = [];
  document.addEventListener('keydown', (event) => {
    const start = event.timeStamp;
    requestAnimationFrame(() => setTimeout(() => window.__frames.push(performance.now() - start)));
  }, true);
}

/** Types into the field and clears it again, keystroke by keystroke, each after the last one's frame. */
async function keystrokeMedian(page, testId, text) {
  const field = page.getByTestId(testId);
  await field.click();
  await page.evaluate(() => { window.__frames = []; });
  const keys = [];
  while (keys.length < KEYSTROKES) keys.push(...text, ...Array(text.length).fill('Backspace'));
  for (const [index, key] of keys.slice(0, KEYSTROKES).entries()) {
    await page.keyboard.press(key);
    await waitFor(() => page.evaluate((count) => window.__frames.length >= count, index + 1), { what: `the frame after ${key}` });
  }
  return median(await page.evaluate(() => window.__frames));
}

async function firstPaint(context, url, blank) {
  const page = await context.newPage();
  if (blank) await page.route(url, (route) => route.fulfill({ contentType: 'text/html', body: BLANK }));
  await page.goto(url);
  const paint = await waitFor(
    () => page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime),
    { what: `the first paint of ${url}` },
  );
  await page.close();
  return paint;
}

async function main() {
  const cloud = await startNodeServer(join(repo, 'testing', 'fakes', 'cloud-web', 'server.mjs'));
  const site = await startNodeServer(join(repo, 'frontend', 'e2e', 'support', 'static-server.mjs'), [build]);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
  const control = (path, body) => fetch(`${cloud.origin}/__control${path}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  try {
    console.log(`front end: ${build}`);
    // Cold: a fresh context (no cache, no storage) for every load, the two pages in turn.
    const paints = { blank: [], signIn: [] };
    for (let run = 0; run < PAINT_RUNS; run++) {
      for (const [name, url, blank] of [['blank', `${site.origin}/blank.html`, true], ['signIn', `${site.origin}/login`, false]]) {
        const context = await browser.newContext();
        paints[name].push(await firstPaint(context, url, blank));
        await context.close();
      }
    }
    const [blank, login] = [median(paints.blank), median(paints.signIn)];
    const spread = (values) => `${ms(Math.min(...values))} to ${ms(Math.max(...values))}`;
    console.log(`sign-in first contentful paint: ${ms(login)}, blank page ${ms(blank)}: ${(login / blank).toFixed(2)}x (target at most 2x)`);
    console.log(`  spread over ${PAINT_RUNS} loads: sign-in ${spread(paints.signIn)}, blank page ${spread(paints.blank)}`);

    const screens = [
      { rows: 50, path: '/app/journal', fields: [['filter-search', 'ESZ6'], ['filter-broker', 'trad'], ['filter-account', 'APEX']] },
      { rows: 200, path: '/app/journal', fields: [['filter-search', 'ESZ6'], ['filter-broker', 'trad'], ['filter-account', 'APEX']] },
      { rows: 50, path: '/app/brokers', fields: [['broker-search', 'trad']] },
    ];
    for (const screen of screens) {
      await control('/reset', {});
      await control('/state', { trades: makeTrades(screen.rows) });
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, timezoneId: 'America/New_York' });
      await context.addInitScript((origin) => { window.velbrookE2eCloudOrigin = origin; }, cloud.origin);
      await context.addInitScript(watchFrames);
      const page = await context.newPage();
      await signIn(page, site.origin, TRADER);
      await waitForPath(page, '/app/home');
      await page.goto(`${site.origin}${screen.path}`);
      await waitForPath(page, screen.path);
      if (screen.path === '/app/journal') await page.getByTestId('journal-row').first().waitFor();
      for (const [testId, text] of screen.fields) {
        const result = await keystrokeMedian(page, testId, text);
        console.log(`${screen.path} ${testId}, ${screen.rows} trades stored: keystroke to frame median ${ms(result)} (target under 50 ms)`);
      }
      await context.close();
    }
  } finally {
    await browser.close();
    await Promise.all([cloud.stop(), site.stop()]);
  }
}

await main();
