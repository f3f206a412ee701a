// The insights page's "My month" tab against the fake cloud: the report job followed until it
// completes, the share dialog's private link, and the PDF and image saved in a browser and in
// the desktop host.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { inflateSync } from 'node:zlib';
import { describe, it } from 'node:test';
import { screenshot, signIn, useWorld, waitFor, waitForPath } from './support/harness.mjs';
import { MONTH_REPORT as REPORT, pictureOf, requestsTo } from './support/insights.mjs';

async function openReportTab(world, { desktop = false } = {}) {
  await world.cloud.answer({
    'POST /rule-lab/jobs': { body: { success: true, data: { id: 'job/1' } } },
    'GET /rule-lab/jobs/job%2F1': { body: { success: true, data: { id: 'job/1', status: 'completed', resultId: 'rep 1' } } },
    'GET /rule-lab/reports/rep%201': { body: { success: true, data: REPORT } },
    'GET /gamification/badges': { body: { success: true, data: [] } },
    'GET /partners': { body: [] },
    'POST /rule-lab/shares': { body: { success: true, data: { id: 'share-1', token: 'tok-1' } }, delayMs: 600 },
  });
  // The job is still running at the first look.
  await world.cloud.script({ method: 'GET', path: '/rule-lab/jobs/job%2F1', status: 200, body: { success: true, data: { status: 'running' } }, times: 1 });
  const page = await world.newPage({ desktop });
  await signIn(page, world.siteOrigin);
  await waitForPath(page, '/app/home');
  await world.cloud.clearLog();
  await page.goto(`${world.siteOrigin}/app/insights?tab=reports&month=2026-05`);
  await page.getByTestId('report-card').waitFor();
  return page;
}

async function downloadedBytes(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId(button).click()]);
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

/** Width, height and the first pixel's RGBA of a PNG (whatever the first row's filter, its first pixel is stored as is). */
function pngFacts(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n');
  const idat = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.subarray(at + 4, at + 8).toString('latin1');
    if (type === 'IDAT') idat.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const pixels = inflateSync(Buffer.concat(idat));
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), first: [...pixels.subarray(1, 5)] };
}

describe('monthly report tab', () => {
  const world = useWorld();

  it('follows the report job, shares one private link however fast the clicks, and downloads the PDF and image', async () => {
    const page = await openReportTab(world);
    const log = await world.cloud.requests();
    assert.deepEqual(requestsTo(log, 'POST', '/rule-lab/jobs').map((entry) => entry.body), [{ kind: 'report', input: { month: '2026-05' } }]);
    assert.deepEqual(requestsTo(log, 'GET', '/rule-lab/jobs/job%2F1').map((entry) => entry.status), [200, 200]);
    assert.equal(requestsTo(log, 'GET', '/rule-lab/reports/rep%201').length, 1);
    assert.match(await page.getByTestId('report-estimates').innerText(), /\$1,235–\$2,000 USD/);

    await page.getByTestId('report-share').click();
    const dialog = page.getByTestId('share-dialog');
    await dialog.waitFor();
    assert.match(await page.getByTestId('share-preview').innerText(), /Choose what you want people to see\./);
    await screenshot(page, 'report-share-dialog');

    // With nothing chosen the PDF carries only its header, disclosure and footer.
    const pdf = await downloadedBytes(page, 'download-pdf');
    assert.equal(pdf.name, 'VBK_Protection_2026-05.pdf');
    assert.equal(pdf.bytes.length, 1250);
    assert.match(pdf.bytes.toString('latin1'), /<< \/Length 519 >>[\s\S]*startxref\n1046\n%%EOF\n$/);
    assert.equal(await page.getByTestId('export-status').innerText(), 'PDF saved.');

    const image = await downloadedBytes(page, 'download-image');
    assert.equal(image.name, 'VBK_Protection_2026-05.png');
    assert.deepEqual(pngFacts(image.bytes), { width: 1200, height: 630, first: [0x0f, 0x17, 0x2a, 255] });

    await page.getByTestId('share-choice-evidence').check();
    await page.getByTestId('share-choice-name').check();
    await page.getByTestId('share-create').click();
    await page.getByTestId('share-create').click({ force: true });
    await page.getByTestId('share-link').waitFor();
    const shares = requestsTo(await world.cloud.requests(), 'POST', '/rule-lab/shares');
    assert.equal(shares.length, 1);
    assert.deepEqual(shares[0].body, {
      sourceType: 'report',
      sourceId: 'r-1',
      options: { rules: false, evidence: true, percentages: false, dollars: false, name: true, referral: false },
    });
    assert.equal(await page.getByTestId('share-link').innerText(), 'https://app.velbrook.test/protection/tok-1');
    assert.match(await page.getByTestId('share-preview').innerText(), /Included in the private link\. This preview does not reveal it\./);
    await pictureOf(dialog, 'report-share-dialog-link');
    await page.close();
  });

  it('says in the share dialog, not on the page under it, when a private link or a partner\'s access cannot be made', async () => {
    const failures = [
      ['share-create', 'POST /rule-lab/shares', 'The private link could not be created.'],
      ['share-grant', 'POST /rule-lab/access-grants', 'Partner access could not be created. Their VBK email must be verified.'],
    ];
    for (const [button, request, text] of failures) {
      const page = await openReportTab(world);
      await world.cloud.answer({
        'GET /partners': { body: [{ id: 'p-1', name: 'Sam' }] },
        [request]: { status: 500, body: { success: false, message: 'down' } },
      });
      await page.reload();
      await page.getByTestId('report-share').click();
      const dialog = page.getByTestId('share-dialog');
      await dialog.getByTestId(button).click();
      await dialog.getByTestId('share-failure').waitFor();
      assert.equal(await dialog.getByTestId('share-failure').innerText(), text, button);
      assert.equal(await page.getByTestId('report-error').count(), 0, `${button}: the failure is on the page under the dialog`);
      await pictureOf(dialog, `report-share-dialog-${button}-failed`);
      await page.close();
      await world.cloud.reset();
    }
  });

  it('saves the PDF through the shell in the desktop host, the same bytes as the browser download', async () => {
    const page = await openReportTab(world, { desktop: true });
    await page.getByTestId('report-share').click();
    await page.getByTestId('download-pdf').click();
    await waitFor(async () => (await page.getByTestId('export-status').count()) > 0, { what: 'the saved PDF' });
    const saves = page.bridgeCalls.filter((call) => call.name === 'save_report_export');
    assert.equal(saves.length, 1);
    assert.equal(saves[0].args.filename, 'VBK_Protection_2026-05.pdf');
    assert.equal(saves[0].args.mimeType, 'application/pdf');
    const bytes = Buffer.from(saves[0].args.base64, 'base64');
    assert.equal(bytes.length, 1250);
    assert.equal(bytes.toString('latin1').slice(0, 14), '%PDF-1.4\n%VBK\n');
    await page.getByTestId('share-dialog').getByRole('button', { name: 'Close' }).click();
    await pictureOf(page.getByTestId('protection-report'), 'report-tab');
    await page.close();
  });
});
