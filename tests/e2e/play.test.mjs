// The play screen in Chromium against the real manifest, status, sync and
// launch commands: page-fakes serve a directory, the file host and a game
// server; play-fakes serve the game's download hosts; a real Java runs the
// fake version, whose main class prints lines and exits with 1.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, afterEach, before, describe, test } from 'node:test';
import { guardNetwork, invokeIn, launchBrowser, openPage, startPageFakes, startWebhost } from './harness.mjs';

const artifacts = process.env.TARNAVEL_ARTIFACTS || '/tmp';
const JAVA_HOME = '/usr/lib/jvm/java-17-openjdk-amd64';
const TOKEN = 'e2e-secret-token';
const session = { access_token: TOKEN, refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };
const sha1 = (text) => createHash('sha1').update(text).digest('hex');

// The client jar's Hello prints two lines and exits with 1; it needs the
// library's Greeting.
async function buildJars(dir) {
  await mkdir(path.join(dir, 'src'), { recursive: true });
  await writeFile(path.join(dir, 'src', 'Greeting.java'),
    'public class Greeting { public static String text() { return "library says hi"; } }\n');
  await writeFile(path.join(dir, 'src', 'Hello.java'), `public class Hello {
  public static void main(String[] args) {
    System.out.println("hello from the fake game");
    System.out.println(Greeting.text());
    System.exit(1);
  }
}
`);
  const run = (tool, args) => execFileSync(path.join(JAVA_HOME, 'bin', tool), args, { stdio: 'inherit' });
  run('javac', ['-d', path.join(dir, 'lib'), path.join(dir, 'src', 'Greeting.java')]);
  run('jar', ['cf', path.join(dir, 'greeting.jar'), '-C', path.join(dir, 'lib'), '.']);
  run('javac', ['-cp', path.join(dir, 'greeting.jar'), '-d', path.join(dir, 'client'), path.join(dir, 'src', 'Hello.java')]);
  run('jar', ['cf', path.join(dir, 'client.jar'), '-C', path.join(dir, 'client'), '.']);
}

// play-fakes on its own endpoints file; `stop` resolves with its counters.
async function startPlayFakes(dir) {
  const file = path.join(dir, `endpoints-${Date.now()}.json`);
  const child = spawn(process.env.PLAY_FAKES,
    [file, path.join(dir, 'client.jar'), path.join(dir, 'greeting.jar')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const out = [];
  await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`play-fakes exited with ${code}`)));
    lines.once('line', (line) => (line === 'ready' ? resolve() : reject(new Error(line))));
  });
  lines.on('line', (line) => out.push(line));
  return {
    endpoints: JSON.parse(await readFile(file, 'utf8')),
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await exited;
      return Object.fromEntries(out.map((l) => l.split(' ')).map(([k, v]) => [k, Number(v)]));
    },
  };
}

const FILES = [
  { id: 'a', filename: 'alpha.jar', body: 'alpha mod\n', side: 'both', category: 'mods' },
  { id: 'b', filename: 'beta.jar', body: 'beta mod\n', side: 'client', category: 'mods' },
  { id: 'c', filename: 'options.txt', body: 'render=far\n', side: 'both', category: 'config' },
  { id: 's', filename: 'server-only.jar', body: 'server mod\n', side: 'server', category: 'mods' },
];

describe('play screen against the fakes', () => {
  let work, fakes, chromium, leaks;
  let running = [];

  before(async () => {
    work = await mkdtemp(path.join(tmpdir(), 'tarnavel-e2e-play-'));
    await buildJars(work);
    fakes = await startPageFakes({ dir: 'http', files: 'http', game: 'game', silent: 'game' });
    fakes.route('dir', 'POST', '/auth/session', { json: { token: 'vq_e2e' } });
    fakes.route('dir', 'GET', '/servers', { json: { servers: [] } });
    fakes.send({ fake: 'game', game: { status: { players: { online: 2, max: 10 }, description: 'hi' } } });
    await fakes.settle();
    chromium = await launchBrowser();
    leaks = await guardNetwork(chromium.browser);
  });
  after(async () => {
    await chromium?.close();
    await fakes?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });
  afterEach(async () => {
    for (const stop of running.reverse()) await stop();
    running = [];
  });

  function manifest(id, { gamePort = fakes.ports.game, wrongSha = false } = {}) {
    return {
      id, name: 'Play Box', description: 'A box to play in.', address: '127.0.0.1', port: gamePort,
      icon: null, banner: null, manifestVersion: 1,
      minecraft: { version: 'fake-1.0', loader: { type: 'vanilla', version: '' } },
      files: FILES.map((f, i) => ({
        id: f.id, name: f.filename, filename: f.filename, url: `${fakes.base('files')}/files/${id}/${f.filename}`,
        sha1: wrongSha && i === 1 ? '0'.repeat(40) : sha1(f.body), size: f.body.length, side: f.side,
        category: f.category, required: true,
      })),
    };
  }

  // Serves server `id`'s manifest and files, starts play-fakes and webhost
  // with a manual server for it, stores the session and opens its page.
  async function openServer(id, { settingsChanges = {}, manifestOptions, fileDelayMs = 0 } = {}) {
    const m = manifest(id, manifestOptions);
    fakes.route('files', 'GET', `/servers/${id}/manifest`, { json: m });
    for (const f of FILES)
      fakes.route('files', 'GET', `/files/${id}/${f.filename}`, { body: f.body, delayMs: fileDelayMs });
    await fakes.settle();
    const play = await startPlayFakes(work);
    const counters = { value: null };
    running.push(async () => {
      counters.value ??= await play.stop();
    });
    const settings = {
      directory_url: fakes.base('dir'), game_dir: path.join(work, 'game'), memory_min_mb: 256, memory_max_mb: 512,
      width: 854, height: 480, fullscreen: false, java_path: path.join(JAVA_HOME, 'bin', 'java'), jvm_args: '',
      close_on_launch: false, last_played_server_id: null, accent: null, theme_pack: null,
      manual_servers: [{ id, name: 'Play Box', description: 'Added manually (127.0.0.1)', bannerUrl: null, tags: ['e2e'],
        minecraftVersion: 'fake-1.0', loader: 'vanilla', manifestUrl: `${fakes.base('files')}/servers/${id}/manifest`,
        visibility: 'public', isOwner: true, isAdmin: false, isManual: true }],
      extra_directory_urls: [],
      ...settingsChanges,
    };
    const host = await startWebhost([], { settings, endpoints: { ...play.endpoints, extraCaPem: fakes.caPem } });
    running.push(() => host.stop());
    const { page, problems } = await openPage(chromium.browser, host.url);
    running.push(() => page.close());
    await invokeIn(page, 'set_session', { session });
    await page.goto(host.url);
    await page.click(`[data-testid="server-row"][data-id="${id}"]`);
    await page.waitForURL((url) => url.pathname === `/play/${id}`);
    return { host, page, problems, play, counters, gameDir: await invokeIn(page, 'server_game_dir', { serverId: id }) };
  }

  // Waits until the game has exited, failing at once on an error of the road.
  async function gameEnded(page) {
    await page.waitForFunction(() => document.querySelector('[data-testid="play-error"], [data-testid="play-failure"]') ||
      [...document.querySelectorAll('[data-testid="console"] .line')].some((l) => /^Minecraft (exited|crashed)/.test(l.textContent)),
    null, { timeout: 90000 });
    const error = page.locator('[data-testid="play-error"], [data-testid="play-failure"]');
    if (await error.count()) assert.fail(`${await error.textContent()}\n${(await consoleLines(page)).join('\n')}`);
  }

  const consoleLines = (page) => page.locator('[data-testid="console"] .line').allTextContents();
  const shot = (page, name) => page.screenshot({ path: path.join(artifacts, name), animations: 'disabled' });
  const closeRequests = (host) => host.records().filter((r) => r.window === 'close_window');

  test('the whole road: sync, launch, console, last played', async () => {
    const { host, page, problems, gameDir } = await openServer('road', { fileDelayMs: 300 });
    await mkdir(path.join(gameDir, 'mods'), { recursive: true });
    await writeFile(path.join(gameDir, 'mods', 'stray.jar'), 'stray');
    await writeFile(path.join(gameDir, 'top.txt'), 'kept');
    await page.waitForFunction(() => document.querySelector('[data-testid="stat-mods"]')?.textContent === '3');
    assert.equal(await page.locator('[data-testid="play-online"]').textContent(), 'Online');
    assert.equal(await page.locator('[data-testid="stat-players"]').textContent(), '2/10');
    await shot(page, 'webhost-play-server.png');
    await page.click('[data-testid="tab-mods"]');
    assert.deepEqual(await page.locator('[data-testid="mod-file"] .fname').allTextContents(), FILES.map((f) => f.filename));
    await shot(page, 'webhost-play-mods.png');

    const states = [];
    await page.exposeFunction('recordState', (s) => states.push(s));
    await page.evaluate(() => {
      const seen = () => {
        const s = document.querySelector('[data-testid="play-state"]')?.textContent;
        if (s && s !== window.lastState) window.recordState((window.lastState = s));
      };
      new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
      seen();
    });
    await page.click('[data-testid="play-start"]');
    await gameEnded(page);
    const lines = await consoleLines(page);
    const launchAt = lines.indexOf('Launching Minecraft...');
    // The player's stray file is moved aside, and the log says where to.
    const moved = /^\[3\/3\] moved mods\/stray\.jar to (.+)$/.exec(lines[5] ?? '');
    assert.ok(moved, lines[5]);
    assert.ok(moved[1].startsWith(path.join(host.dataDir, 'removed-files') + path.sep), moved[1]);
    assert.equal(await readFile(moved[1], 'utf8'), 'stray');
    assert.deepEqual(lines.slice(0, launchAt + 1), [
      'Synchronizing game files...', '[0/3] 3 files to sync', '[1/3] synced alpha.jar', '[2/3] synced beta.jar',
      '[3/3] synced options.txt', lines[5], 'Synchronization complete.', 'Launching Minecraft...']);
    assert.ok(lines[launchAt + 1].includes('<access_token>'), lines[launchAt + 1]);
    assert.ok(lines.every((l) => !l.includes(TOKEN)));
    // The fake game ends with code 1: a crash, with Play again and Copy log.
    assert.deepEqual(lines.slice(-3), ['hello from the fake game', 'library says hi', 'Minecraft crashed (exit code 1)']);
    // Preparing again between the sync and the game's start.
    assert.deepEqual(states, ['Preparing', 'Syncing', 'Preparing', 'Launched', 'Crashed']);
    await page.waitForSelector('[data-testid="play-again"]');
    await page.waitForSelector('[data-testid="play-copy-log"]');
    await shot(page, 'webhost-play-console.png');

    for (const f of FILES.filter((x) => x.side !== 'server')) {
      const dir = f.category === 'mods' ? 'mods' : 'config';
      assert.equal(sha1(await readFile(path.join(gameDir, dir, f.filename), 'utf8')), sha1(f.body), f.filename);
    }
    await assert.rejects(stat(path.join(gameDir, 'mods', 'server-only.jar')));
    await assert.rejects(stat(path.join(gameDir, 'mods', 'stray.jar')));
    assert.equal(await readFile(path.join(gameDir, 'top.txt'), 'utf8'), 'kept');
    const saved = JSON.parse(await readFile(path.join(host.configDir, 'settings.json'), 'utf8'));
    assert.equal(saved.last_played_server_id, 'road');
    assert.deepEqual(closeRequests(host), []);
    assert.deepEqual(problems, []);
    assert.deepEqual(leaks, []);
  });

  test('a wrong SHA-1 stops before the launch, and the game hosts see nothing', async () => {
    const { page, problems, counters } = await openServer('badsum', { manifestOptions: { wrongSha: true } });
    await page.waitForFunction(() => document.querySelector('[data-testid="stat-mods"]')?.textContent === '3');
    await page.click('[data-testid="play-start"]');
    // One sentence naming the file, the command's text under Details, Retry.
    await page.waitForSelector('[data-testid="play-failure"]', { timeout: 30000 });
    assert.match(await page.locator('[data-testid="play-failure"] .err-summary').textContent(), /^A downloaded file failed its check: /);
    await page.click('[data-testid="play-failure"] [data-testid="error-details-toggle"]');
    assert.match(await page.locator('[data-testid="play-failure"] [data-testid="error-details"]').textContent(), /sha1 mismatch for /);
    assert.equal(await page.locator('[data-testid="play-state"]').textContent(), 'Failed');
    await page.waitForSelector('[data-testid="play-retry"]');
    const last = page.locator('[data-testid="console"] .line').last();
    assert.match(await last.textContent(), /^Sync failed: /);
    assert.equal(await last.getAttribute('data-style'), 'err');
    await shot(page, 'webhost-play-sync-failed.png');
    for (const stop of running.splice(0, 1)) await stop();
    assert.equal(counters.value.total, 0);
    assert.deepEqual(problems, []);
    assert.deepEqual(leaks, []);
  });

  test('close_on_launch saved true closes the window after the launch', async () => {
    const { host, page } = await openServer('closing', { settingsChanges: { close_on_launch: true } });
    await page.waitForFunction(() => document.querySelector('[data-testid="stat-mods"]')?.textContent === '3');
    await page.click('[data-testid="play-start"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="play-state"]')?.textContent === 'Launched',
      null, { timeout: 60000 });
    for (let i = 0; i < 50 && closeRequests(host).length === 0; i++) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(closeRequests(host), [{ window: 'close_window' }]);
    await gameEnded(page);
  });

  test('switched on only during the sync, the window stays', async () => {
    const { host, page } = await openServer('toggled');
    await page.waitForFunction(() => document.querySelector('[data-testid="stat-mods"]')?.textContent === '3');
    await page.click('[data-testid="play-start"]');
    await page.click('[data-testid="close-toggle"] + .track');
    await gameEnded(page);
    assert.deepEqual(closeRequests(host), []);
  });

  test('a silent game server: figures wait for the exchange, then offline', async () => {
    const { page, problems } = await openServer('quiet', { manifestOptions: { gamePort: fakes.ports.silent } });
    const started = Date.now();
    assert.equal(await page.locator('[data-testid="stat-mods"]').textContent(), '—');
    await page.waitForFunction(() => document.querySelector('[data-testid="stat-mods"]')?.textContent === '3',
      null, { timeout: 15000 });
    assert.ok(Date.now() - started > 3000, 'the figures came before the status exchange ended');
    assert.equal(await page.locator('[data-testid="stat-size"]').textContent(), `${FILES.reduce((n, f) => n + f.body.length, 0)} B`);
    assert.equal(await page.locator('[data-testid="stat-players"]').textContent(), '—');
    assert.equal(await page.locator('[data-testid="stat-ping"]').textContent(), '—');
    assert.equal(await page.locator('[data-testid="play-online"]').count(), 0);
    await page.click('[data-testid="tab-players"]');
    assert.equal((await page.locator('[data-testid="players-line"]').textContent()).trim(), 'Server is offline.');
    assert.equal(await page.locator('[data-testid="players-note"]').textContent(),
      'The live player list is not exposed by this server.');
    await shot(page, 'webhost-play-offline.png');
    await page.reload();
    await page.waitForSelector('[data-testid="play-missing"]');
    assert.equal(await page.locator('[data-testid="play-missing-line"]').textContent(), 'Could not find server "quiet".');
    await shot(page, 'webhost-play-no-server.png');
    assert.deepEqual(problems, []);
    assert.deepEqual(leaks, []);
  });
});
