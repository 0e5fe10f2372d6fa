// The server browser in Chromium against the real directory, manifest and
// status commands, with page-fakes standing in for two directories, a file
// host and three game servers.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { guardNetwork, invokeIn, launchBrowser, openPage, startPageFakes, startWebhost } from './harness.mjs';

const artifacts = process.env.TARNAVEL_ARTIFACTS || '/tmp';
const session = { access_token: 'e2e-token', refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };

function listing(id, changes) {
  return {
    id, name: id, description: null, bannerUrl: null, tags: [], minecraftVersion: '1.20.1', loader: 'forge',
    manifestUrl: '', visibility: 'public', isOwner: false, isAdmin: false, isManual: false, ...changes,
  };
}

function manifest(name, gamePort) {
  return {
    name, address: '127.0.0.1', port: gamePort, minecraft: { version: '1.20.1', loader: { type: 'forge', version: '47.1.0' } },
    files: [1, 2, 3].map((n) => ({ id: `f${n}`, name: `f${n}`, filename: `f${n}.jar`, url: 'http://127.0.0.1:1/f',
      sha1: '0'.repeat(40), size: 10, side: 'both', category: 'mods', required: true })),
  };
}

const statusJson = (online) => ({ version: { name: '1.20.1', protocol: 763 }, players: { online, max: 20 }, description: 'hi' });

describe('server browser against page-fakes', () => {
  let fakes, host, chromium, leaks, page, problems, settings;
  const file = (p) => `${fakes.base('files')}${p}`;

  before(async () => {
    fakes = await startPageFakes({ dirA: 'http', dirB: 'http', files: 'http', fast: 'game', late: 'game', silent: 'game' });
    const servers = [
      listing('fast', { name: 'Fast Lane', tags: ['create'], bannerUrl: 'ftp://img.test/banner.png',
        manifestUrl: file('/servers/fast/manifest') }),
      listing('late', { name: 'Late Night', description: 'slow pong', manifestUrl: file('/servers/late/manifest') }),
      listing('silent', { name: 'Silent Hill', visibility: undefined, manifestUrl: file('/servers/silent/manifest') }),
    ];
    for (const dir of ['dirA', 'dirB']) fakes.route(dir, 'POST', '/auth/session', { json: { token: 'vq_e2e' } });
    fakes.route('dirA', 'GET', '/servers', { json: { servers } });
    fakes.route('dirB', 'GET', '/servers', { status: 500, body: 'broken' });
    for (const id of ['fast', 'late', 'silent'])
      fakes.route('files', 'GET', `/servers/${id}/manifest`, { json: manifest(id, fakes.ports[id]) });
    fakes.route('files', 'GET', '/servers/mine/manifest', { json: manifest('mine', fakes.ports.silent) });
    fakes.send({ fake: 'fast', game: { status: statusJson(3) } });
    fakes.send({ fake: 'late', game: { status: statusJson(1), pongDelayMs: 150 } });
    await fakes.settle();
    settings = {
      directory_url: fakes.base('dirA'), game_dir: '/tmp/game', memory_min_mb: 1024, memory_max_mb: 4096,
      width: 1280, height: 720, fullscreen: false, java_path: null, jvm_args: '', close_on_launch: false,
      last_played_server_id: 'gone', accent: null, theme_pack: null,
      manual_servers: [listing('manual-1', { name: 'My Box', isManual: true, isOwner: true,
        description: 'Added manually (127.0.0.1)', manifestUrl: file('/servers/mine/manifest') })],
      extra_directory_urls: [fakes.base('dirB')],
    };
    host = await startWebhost([], { settings });
    chromium = await launchBrowser();
    leaks = await guardNetwork(chromium.browser);
    ({ page, problems } = await openPage(chromium.browser, host.url));
  });

  after(async () => {
    await chromium?.close();
    await host?.stop();
    await fakes?.stop();
  });

  const rows = () => page.locator('[data-testid="server-row"]');
  const row = (id) => page.locator(`[data-testid="server-row"][data-id="${id}"]`);
  const cell = (id, part) => row(id).locator(`[data-testid="row-${part}"]`);
  const names = () => page.locator('[data-testid="row-name"]').allTextContents();
  const shot = (name) => page.screenshot({ path: path.join(artifacts, name), animations: 'disabled' });
  const readSettings = async () => JSON.parse(await readFile(path.join(host.configDir, 'settings.json'), 'utf8'));

  test('without a session "/" leads to "/login" and no directory is asked', async () => {
    await invokeIn(page, 'delete_session');
    await page.goto(host.url);
    await page.waitForURL((url) => url.pathname === '/login');
    assert.deepEqual([...fakes.requests('dirA'), ...fakes.requests('dirB')], []);
  });

  test('every directory and manual server with live states, hero, chips and search', async () => {
    await invokeIn(page, 'set_session', { session });
    await page.goto(host.url);
    await page.waitForSelector('[data-testid="server-row"]');
    const banner = await page.locator('[data-testid="directory-banner"]').textContent();
    assert.ok(banner.startsWith(`A directory is unreachable — the list may be incomplete. (${fakes.base('dirB')}`), banner);
    assert.ok(banner.endsWith(')'), banner);
    assert.deepEqual(await names(), ['Fast Lane', 'Late Night', 'Silent Hill', 'My Box']);
    // The hero: the first server, as the last played one is not listed; its ftp banner is not drawn.
    assert.equal(await page.locator('[data-testid="hero-name"]').textContent(), 'Fast Lane');
    assert.equal(await page.locator('[data-testid="hero"] .hero-tag').textContent(), 'Last played');
    assert.equal(await page.locator('[data-testid="hero-banner"]').count(), 0);
    await page.waitForFunction(() => document.querySelector('[data-id="late"] [data-testid="row-ping"]')?.textContent.endsWith(' ms'));
    const fastPing = cell('fast', 'ping');
    await page.waitForFunction(() => document.querySelector('[data-id="fast"] [data-testid="row-ping"]')?.textContent.endsWith(' ms'));
    assert.match(await fastPing.getAttribute('class'), /green/);
    assert.match(await cell('late', 'ping').getAttribute('class'), /amber/);
    assert.equal((await cell('fast', 'players').textContent()).trim(), '3/20');
    assert.equal(await cell('late', 'desc').textContent(), 'slow pong');
    assert.equal(await cell('fast', 'desc').textContent(), 'Modded server — 3 files');
    // The silent server turns offline once the status exchange gives up.
    await page.waitForFunction(() => document.querySelector('[data-id="silent"] [data-testid="row-badge"]')?.textContent === 'Offline', null, { timeout: 15000 });
    assert.equal(await cell('silent', 'ping').textContent(), '—');
    assert.equal(await cell('silent', 'join').isDisabled(), true);
    assert.equal(await cell('fast', 'join').isDisabled(), false);
    assert.equal(await cell('manual-1', 'badge').textContent(), 'Manual');
    await shot('webhost-browser.png');

    await page.click('[data-testid="chip-public"]');
    assert.deepEqual(await names(), ['Fast Lane', 'Late Night', 'My Box']);
    await page.click('[data-testid="chip-private"]');
    assert.deepEqual(await names(), []);
    await page.click('[data-testid="chip-online"]');
    assert.deepEqual(await names(), ['Fast Lane', 'Late Night']);
    await page.click('[data-testid="chip-all"]');
    await page.fill('[data-testid="browser-search"]', 'CREATE');
    assert.deepEqual(await names(), ['Fast Lane']);
    await page.fill('[data-testid="browser-search"]', '');
    assert.deepEqual(problems, []);
    assert.deepEqual(leaks, []);
  });

  test('adding and removing a manual server, and opening a row', async () => {
    const before = await readSettings();
    await page.click('[data-testid="browser-add"]');
    await page.click('[data-testid="add-submit"]');
    assert.equal(await page.locator('[data-testid="add-error"]').textContent(), 'Name and address are required.');
    await shot('webhost-browser-add-error.png');
    assert.deepEqual(await readSettings(), before);
    await page.fill('[data-testid="add-name"]', 'Second Box');
    await page.fill('[data-testid="add-address"]', '127.0.0.1:25599');
    await page.press('[data-testid="add-address"]', 'Escape');
    assert.equal(await page.locator('[data-testid="add-dialog"]').count(), 0);
    await page.click('[data-testid="browser-add"]');
    assert.equal(await page.inputValue('[data-testid="add-name"]'), 'Second Box');
    await page.click('[data-testid="add-submit"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="server-row"]').length === 5);
    assert.equal((await names()).at(-1), 'Second Box');
    const saved = (await readSettings()).manual_servers;
    assert.deepEqual(saved.map((s) => s.name), ['My Box', 'Second Box']);
    // Removing a saved server asks first.
    await page.locator('[data-testid="server-row"]').last().locator('[data-testid="row-remove"]').click();
    assert.equal(await page.locator('[data-testid="confirm-message"]').textContent(),
      'Remove the saved server "Second Box" from this list?');
    await page.locator('[data-testid="confirm-delete"]').click();
    assert.equal(await rows().count(), 4);
    await row('fast').click();
    await page.waitForURL((url) => url.pathname === '/play/fast');
    assert.deepEqual(problems, []);
    assert.deepEqual(leaks, []);
  });

  test('with every directory down the saved list is shown', async () => {
    fakes.send({ fake: 'dirA', stop: true });
    fakes.send({ fake: 'dirB', stop: true });
    await fakes.settle();
    await page.goto(host.url);
    await page.waitForSelector('[data-testid="directory-banner"]');
    const banner = await page.locator('[data-testid="directory-banner"]').textContent();
    assert.ok(banner.startsWith('All directories unreachable — showing your last saved list. ('), banner);
    assert.deepEqual((await names()).slice(0, 3), ['Fast Lane', 'Late Night', 'Silent Hill']);
    await shot('webhost-browser-cached.png');
    assert.deepEqual(problems, []);
    assert.deepEqual(leaks, []);
  });
});
