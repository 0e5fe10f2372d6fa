// The sign-in screen in Chromium against the real sign-in commands and the
// loopback sign-in fakes; the session lands in the run's throwaway keyring.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, afterEach, before, describe, test } from 'node:test';
import { guardNetwork, invokeIn, launchBrowser, openPage, startWebhost } from './harness.mjs';

const artifacts = process.env.TARNAVEL_ARTIFACTS || '/tmp';
const WAITING = 'Waiting for confirmation…';

// Starts signin-fakes with the given options; resolves with its endpoints
// record and a stop function.
async function startSigninFakes(args = []) {
  const binary = process.env.SIGNIN_FAKES;
  if (!binary) throw new Error('SIGNIN_FAKES must name the signin-fakes binary');
  const dir = await mkdtemp(path.join(tmpdir(), 'tarnavel-e2e-signin-'));
  const file = path.join(dir, 'endpoints.json');
  const child = spawn(binary, [file, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`signin-fakes exited with ${code}`)));
    lines.once('line', (line) => (line === 'ready' ? resolve() : reject(new Error(line))));
  });
  const endpoints = JSON.parse(await readFile(file, 'utf8'));
  return {
    endpoints,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.stdin.end();
        await exited;
      }
      await rm(dir, { recursive: true, force: true });
    },
  };
}

describe('sign-in screen against the sign-in fakes', () => {
  let chromium, leaks;
  let running = [];

  before(async () => {
    chromium = await launchBrowser();
    leaks = await guardNetwork(chromium.browser);
  });
  after(async () => {
    await chromium?.close();
  });
  afterEach(async () => {
    for (const stop of running.reverse()) await stop();
    running = [];
  });

  // Fakes with `fakeArgs`, webhost on their endpoints, and the page on
  // "/login" once the start-up session check has ended.
  async function start(fakeArgs = [], options = {}) {
    const fakes = await startSigninFakes(fakeArgs);
    running.push(() => fakes.stop());
    const host = await startWebhost([], { endpoints: fakes.endpoints, ...options });
    running.push(() => host.stop());
    const { page, problems } = await openPage(chromium.browser, `${host.url}login`);
    running.push(() => page.close());
    // The run's keyring is shared: every test starts signed out.
    await invokeIn(page, 'delete_session');
    await page.goto(`${host.url}login`);
    await page.waitForSelector('[data-testid="login-card"]');
    return { host, page, problems };
  }

  const opened = (host) => host.records().filter((r) => 'open_url' in r).map((r) => r.open_url);
  const text = (page, id) => page.locator(`[data-testid="${id}"]`).textContent();
  const shot = (page, name) => page.screenshot({ path: path.join(artifacts, name), animations: 'disabled' });

  test('a 500 from the code endpoint keeps the start button', async () => {
    const { page, problems } = await start(['--code-status', '500']);
    await shot(page, 'webhost-login-start.png');
    await page.click('[data-testid="login-start"]');
    await page.waitForSelector('[data-testid="login-error"]');
    assert.match(await text(page, 'login-error'), /^Could not start sign-in: /);
    assert.equal(await page.locator('[data-testid="login-start"]').count(), 1);
    assert.deepEqual(problems, []);
    assert.deepEqual(leaks, []);
  });

  test('an ftp link opens nothing at first; Open shows the refusal', async () => {
    const { host, page, problems } = await start(['--pending', '100', '--verification-uri', 'ftp://link.test/device']);
    await page.click('[data-testid="login-start"]');
    await page.waitForSelector('[data-testid="login-waiting"]');
    assert.equal(await page.locator('[data-testid="login-error"]').count(), 0);
    assert.equal(await text(page, 'login-uri'), 'ftp://link.test/device');
    await page.click('[data-testid="login-open"]');
    await page.waitForSelector('[data-testid="login-error"]');
    assert.equal(await text(page, 'login-error'), 'Could not open the link: unsupported url scheme');
    assert.equal(await page.locator('[data-testid="login-waiting"]').count(), 1);
    assert.deepEqual(opened(host), []);
    // The automatic opening failed in the developer console only.
    assert.deepEqual(problems, ['console: open_url error: unsupported url scheme']);
    assert.deepEqual(leaks, []);
  });

  test('a code that expires while pending leaves the code and Open, no spinner', async () => {
    const { page, problems } = await start(['--pending', '100', '--expires-in', '2']);
    await page.click('[data-testid="login-start"]');
    await page.waitForSelector('[data-testid="login-code"]');
    await page.waitForSelector('[data-testid="login-error"]', { timeout: 15000 });
    assert.equal(await text(page, 'login-error'), 'Sign-in failed: device code expired');
    assert.equal(await text(page, 'login-code'), 'UC');
    assert.equal(await page.locator('[data-testid="login-open"]').count(), 1);
    assert.equal(await page.locator('[data-testid="login-waiting"]').count(), 0);
    assert.equal(await page.locator('[data-testid="login-start"]').count(), 0);
    await shot(page, 'webhost-login-expired.png');
    assert.deepEqual(problems, []);
    assert.deepEqual(leaks, []);
  });

  test('pending, then signed in: the complete link opened once, the session kept in the keyring', async () => {
    const complete = 'https://www.microsoft.com/link?otc=UC';
    const { host, page, problems } = await start(['--pending', '2', '--verification-uri-complete', complete]);
    // Every frame from the press to the server list: a screen of the main
    // area drawn less than opaque (an entrance started on what is shown, or
    // on the list the sign-in leads to) is a frame the main area blanks.
    await page.evaluate(() => {
      window.fadedFrames = [];
      const look = () => {
        const faded = [...document.querySelectorAll('.main > *')].filter((el) => parseFloat(getComputedStyle(el).opacity) < 0.999);
        if (faded.length) window.fadedFrames.push(`${location.pathname}: ${faded.map((el) => el.className).join(' ')}`);
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    await page.click('[data-testid="login-start"]');
    await page.waitForSelector('[data-testid="login-waiting"]');
    assert.equal(await text(page, 'login-waiting'), WAITING);
    assert.equal(await text(page, 'login-uri'), 'https://www.microsoft.com/link');
    await shot(page, 'webhost-login-code.png');
    await page.waitForURL((url) => url.pathname === '/', { timeout: 15000 });
    await page.waitForSelector('.main .page-title');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual(await page.evaluate(() => window.fadedFrames.slice(0, 5)), []);
    assert.deepEqual(opened(host), [complete]);
    await page.reload();
    await page.waitForSelector('[data-testid="sign-out"]');
    assert.equal(await page.locator('[data-testid="account"] .user').textContent(), 'Steve');
    // Signed in, "/login" leads home at once.
    await page.goto(`${host.url}login`);
    await page.waitForURL((url) => url.pathname === '/');
    assert.equal(await page.locator('[data-testid="login-card"]').count(), 0);
    assert.ok(problems.every((p) => !p.includes('login')), problems.join('\n'));
    assert.deepEqual(leaks, []);
  });

  test('without a Secret Service the sign-in still ends on "/" signed in', async () => {
    const { page, problems } = await start([], {
      env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/tarnavel-no-bus' },
    });
    await page.click('[data-testid="login-start"]');
    await page.waitForURL((url) => url.pathname === '/', { timeout: 15000 });
    await page.waitForSelector('[data-testid="sign-out"]');
    // Only the start-up read of the missing store complains.
    assert.ok(problems.every((p) => p.startsWith('console: get_session error:')), problems.join('\n'));
    assert.deepEqual(leaks, []);
    await invokeIn(page, 'get_total_memory_mb');
  });
});
