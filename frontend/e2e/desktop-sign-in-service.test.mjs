// The desktop page against the real enforcement service, started here in its console run with
// the fake broker: the cloud session handed to the service (again after another local process
// signed it out, once when the service refuses it) and the broker sign-in. The page's service
// requests go to the service's own pipe; only the shell's browser sign-in (oauth_begin,
// oauth_poll) is stood in. Skipped when the service has not been built (scripts/build dev).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { recordAddresses, serviceRequests, signIn, startWorld, waitFor, waitForPath } from './support/harness.mjs';

const REPO = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const BIN_DIR = process.env.VELBROOK_BIN_DIR ?? join(REPO, 'build', 'dev', 'bin');
const DAEMON = join(BIN_DIR, 'velbrook-daemon');
const FAKE_BROKER = join(REPO, 'testing', 'fakes', 'broker', 'fake_broker.py');

/** A broker access token whose subject names the broker-side user, as the service reads it. */
const brokerToken = (subject) => `h.${Buffer.from(JSON.stringify({ sub: subject })).toString('base64url')}.s`;

async function startFakeBroker() {
  const child = spawn('/usr/bin/python3', [FAKE_BROKER], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`fake broker exited with ${code}`)));
    createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line)));
  });
  const url = `http://127.0.0.1:${port}`;
  const route = (spec) =>
    fetch(`${url}/_control/route`, { method: 'POST', body: JSON.stringify(spec) }).then((answer) => assert.ok(answer.ok));
  return { url, route, stop: () => stopChild(child) };
}

function stopChild(child, signal = 'SIGTERM') {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => process.kill(child.pid, 'SIGKILL'), 10_000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    process.kill(child.pid, signal);
  });
}

/** The service in its console run, with every machine-wide file in a scratch folder. */
async function startService(brokerUrl) {
  const scratch = await mkdtemp(join(tmpdir(), 'velbrook-service-'));
  const programData = join(scratch, 'ProgramData');
  await mkdir(programData);
  await writeFile(join(scratch, 'hosts'), '127.0.0.1 localhost\n');
  const child = spawn(DAEMON, ['--console'], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: {
      PATH: `${BIN_DIR}:${join(REPO, 'tools')}:/usr/bin:/bin`,
      ProgramData: programData,
      HOME: programData,
      LANG: 'C.UTF-8',
      VELBROOK_SCM_DIR: join(scratch, 'scm'),
      VELBROOK_HOSTS_FILE: join(scratch, 'hosts'),
      VELBROOK_MACHINE_KEY_FILE: join(scratch, 'machine.key'),
      VELBROOK_ATTEMPT_HTTPS_PORT: '0',
      VELBROOK_ATTEMPT_HTTP_PORT: '0',
      VELBROOK_TEST_BROKER_URL: brokerUrl,
      VELBROOK_TEST_POLL_SECONDS: '1',
    },
  });
  const dataDir = join(programData, 'Velbrook');
  await waitFor(() => existsSync(join(dataDir, 'velbrook.sock')) && existsSync(join(dataDir, 'ipc_token')), {
    what: 'the service pipe',
  });
  return {
    /** One pipe round trip with the capability token added, as the shell's daemon_send does it. */
    async send(request) {
      const token = (await readFile(join(dataDir, 'ipc_token'), 'utf8')).trim();
      const body = Buffer.from(JSON.stringify({ ...request, token }));
      return new Promise((resolve, reject) => {
        const socket = connect(join(dataDir, 'velbrook.sock'));
        let received = Buffer.alloc(0);
        socket.setTimeout(10_000, () => socket.destroy(new Error('service did not answer')));
        socket.on('error', reject);
        socket.on('data', (chunk) => {
          received = Buffer.concat([received, chunk]);
          if (received.length >= 4 && received.length >= 4 + received.readUInt32LE(0)) {
            socket.end();
            resolve(JSON.parse(received.subarray(4, 4 + received.readUInt32LE(0)).toString('utf8')));
          }
        });
        const prefix = Buffer.alloc(4);
        prefix.writeUInt32LE(body.length);
        socket.write(Buffer.concat([prefix, body]));
      });
    },
    async stop() {
      await stopChild(child, 'SIGINT');
      await rm(scratch, { recursive: true, force: true });
    },
  };
}

describe('desktop broker sign-in against the real service', { skip: !existsSync(DAEMON) && `no service build at ${DAEMON}` }, () => {
  let world;
  let broker;
  let service;
  before(async () => {
    world = await startWorld();
    broker = await startFakeBroker();
    for (const base of ['live', 'demo']) {
      await broker.route({ base, method: 'GET', path: '/account/list', answers: [{ status: 200, json: [{ id: 88, name: `${base.toUpperCase()}88` }] }] });
      for (const path of ['/fill/list', '/position/list', '/order/list']) {
        await broker.route({ base, method: 'GET', path, answers: [{ status: 200, json: [] }] });
      }
      await broker.route({
        base,
        method: 'POST',
        path: '/cashBalance/getcashbalancesnapshot',
        answers: [{ status: 200, json: { realizedPnL: 0, openPnL: 0, totalCashValue: 25000 } }],
      });
    }
    service = await startService(broker.url);
  });
  after(async () => {
    await service?.stop();
    await broker?.stop();
    await world?.stop();
  });

  /** A desktop page whose service requests go to the real service; `exchanges` holds each request's type and its reply's. */
  async function servicePage() {
    const page = await world.newPage({ desktop: true });
    const exchanges = [];
    await page.exposeFunction('__serviceSend', async (request) => {
      const reply = await service.send(request);
      exchanges.push([request.type, reply.type]);
      return reply;
    });
    await page.addInitScript(() => {
      window.__bridge.commands.daemon_send = ({ request }) => window.__serviceSend(request);
    });
    return { page, exchanges };
  }
  const sent = (exchanges, type) => exchanges.filter(([request]) => request === type);

  /** Signs out in the app (the session is kept across pages until then) and closes the page. */
  async function signOut(page) {
    await page.getByTestId('user-menu-button').click();
    await page.getByTestId('user-menu-logout').click();
    await waitForPath(page, '/login');
    await page.close();
  }

  it('signs the service in again after another local process signed it out', async () => {
    const { page, exchanges } = await servicePage();
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    const handedOver = () => sent(exchanges, 'set_cloud_auth').filter(([, reply]) => reply === 'status').length;
    await waitFor(() => handedOver() === 1, { what: 'the session handed to the service' });

    // Any local process can read the capability token and sign the service out.
    assert.equal((await service.send({ type: 'clear_cloud_auth' })).type, 'status');
    await waitFor(() => handedOver() === 2, { timeoutMs: 60_000, what: 'the session handed over again within a minute' });
    assert.deepEqual(sent(exchanges, 'set_cloud_auth'), [['set_cloud_auth', 'status'], ['set_cloud_auth', 'status']]);
    await signOut(page);
    assert.ok(sent(exchanges, 'clear_cloud_auth').length >= 1);
  });

  it('offers a sign-in the service refused once, not every few seconds', async () => {
    const { page, exchanges } = await servicePage();
    // The account record names another user than the access token's subject: the service refuses it.
    await page.route(/\/auth\/(login|me)$/, async (route) => {
      const answer = await route.fetch();
      const body = await answer.json();
      (body.user ?? body).user_id = 'u-9';
      await route.fulfill({ response: answer, json: body });
    });
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await waitFor(() => sent(exchanges, 'set_cloud_auth').length === 1, { what: 'the sign-in offered' });
    assert.deepEqual(sent(exchanges, 'set_cloud_auth'), [['set_cloud_auth', 'error']]);

    // Over the next 30 s (fifteen more status polls) the same session is not offered again.
    const polls = sent(exchanges, 'get_status').length;
    await waitFor(() => sent(exchanges, 'get_status').length >= polls + 15, { timeoutMs: 60_000, what: '15 more polls' });
    assert.deepEqual(sent(exchanges, 'set_cloud_auth'), [['set_cloud_auth', 'error']]);
    await signOut(page);
  });

  it('connects Tradovate: the service follows the new login, the cloud records it, and the page goes on to setup', async () => {
    const page = await world.newPage({ desktop: true });
    await page.exposeFunction('__serviceSend', (request) => service.send(request));
    await page.addInitScript((token) => {
      const bridge = window.__bridge;
      bridge.commands.daemon_send = ({ request }) => window.__serviceSend(request);
      let polls = 0;
      bridge.commands.oauth_poll = () => (++polls < 2 ? null : { access_token: token });
    }, brokerToken('u88'));
    await signIn(page, world.siteOrigin);
    await waitForPath(page, '/app/home');
    await page.goto(`${world.siteOrigin}/app/brokers/tradovate`);
    const addresses = recordAddresses(page);
    await page.getByTestId('desktop-sign-in').click();
    // The service polls the broker once a second and publishes the login before the page may go on.
    await waitFor(() => new URL(page.url()).pathname === '/app/setup', { timeoutMs: 60_000, what: 'setup' }).catch(async (failure) => {
      const shown = await page.getByTestId('broker-error').innerText().catch(() => 'no status line');
      throw new Error(`${failure.message}; the page says: ${shown}; feed: ${JSON.stringify(await service.send({ type: 'get_feed' }))}`);
    });
    assert.ok(addresses.includes('/app/setup?brokerConnected=1'), addresses.join(' '));

    const [connect] = serviceRequests(page, 'connect_oauth');
    assert.deepEqual(connect, { type: 'connect_oauth', access_token: brokerToken('u88'), demo: true, broker: 'tradovate' });
    const feed = await service.send({ type: 'get_feed' });
    assert.ok(feed.accounts.some((account) => account.login.startsWith('tradovate/u88/')), JSON.stringify(feed.accounts));
    const recorded = (await world.cloud.requests()).filter((entry) => entry.method === 'PUT' && entry.path === '/device-connections');
    assert.ok(recorded.some((entry) => entry.body.login.startsWith('tradovate/u88/')));
    await page.close();
  });
});
