// The Play road in the real window (WebKitGTK under Xvfb) against loopback
// services that serve slowly: page-fakes serve the directory, the file host
// and the game server's status; play-fakes the game's download hosts, with
// one large asset sent slowly and paused on cue; a real Java runs the fake
// game, which prints to its output and its error stream, waits for a file
// the test writes and exits with 1. Each state is saved as a screenshot
// into $TARNAVEL_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { startPageFakes } from './harness.mjs';
import { startWindow } from './window_harness.mjs';

const JAVA_HOME = '/usr/lib/jvm/java-17-openjdk-amd64';
const BIG_ASSET = 12 * 1024 * 1024;
const session = { access_token: 'e2e-secret-token', refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };
const sha1 = (text) => createHash('sha1').update(text).digest('hex');
const FILES = [
  { filename: 'alpha.jar', body: 'alpha mod\n', category: 'mods' },
  { filename: 'beta.jar', body: 'beta mod\n', category: 'mods' },
  { filename: 'options.txt', body: 'render=far\n', category: 'config' },
];

// The fake game: a line on each stream (and forty more with a file "chatty"
// in its game folder), then it waits until the file the property `release`
// names exists, and exits with 1; a file "quit" in its game folder ends that
// game alone, with 0.
async function buildJars(dir) {
  await mkdir(path.join(dir, 'src'), { recursive: true });
  await writeFile(path.join(dir, 'src', 'Greeting.java'),
    'public class Greeting { public static String text() { return "library says hi"; } }\n');
  await writeFile(path.join(dir, 'src', 'Hello.java'), `public class Hello {
  public static void main(String[] args) throws Exception {
    System.out.println("hello from the fake game");
    System.err.println("warning from the fake game");
    System.out.println(Greeting.text());
    if (new java.io.File("chatty").exists()) for (int i = 1; i <= 40; i++) System.out.println("chatty line " + i);
    java.io.File release = new java.io.File(System.getProperty("release"));
    java.io.File quit = new java.io.File("quit");
    while (!release.exists() && !quit.exists()) Thread.sleep(50);
    System.exit(release.exists() ? 1 : 0);
  }
}
`);
  const run = (tool, args) => execFileSync(path.join(JAVA_HOME, 'bin', tool), args, { stdio: 'inherit' });
  run('javac', ['-d', path.join(dir, 'lib'), path.join(dir, 'src', 'Greeting.java')]);
  run('jar', ['cf', path.join(dir, 'greeting.jar'), '-C', path.join(dir, 'lib'), '.']);
  run('javac', ['-cp', path.join(dir, 'greeting.jar'), '-d', path.join(dir, 'client'), path.join(dir, 'src', 'Hello.java')]);
  run('jar', ['cf', path.join(dir, 'client.jar'), '-C', path.join(dir, 'client'), '.']);
}

// play-fakes with the slow asset; `say` sends an input line and resolves
// once the fake has applied it.
async function startPlayFakes(dir) {
  const file = path.join(dir, 'play-endpoints.json');
  const child = spawn(process.env.PLAY_FAKES, ['--big-asset', String(BIG_ASSET), file,
    path.join(dir, 'client.jar'), path.join(dir, 'greeting.jar')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`play-fakes exited with ${code}`)));
    lines.once('line', (line) => (line === 'ready' ? resolve() : reject(new Error(line))));
  });
  const out = [];
  const waiting = [];
  lines.on('line', (line) => {
    out.push(line);
    for (const w of waiting.splice(0)) w();
  });
  const seen = async (line) => {
    while (!out.includes(line)) await new Promise((r) => waiting.push(r));
    out.splice(out.indexOf(line), 1);
  };
  return {
    endpoints: JSON.parse(await readFile(file, 'utf8')),
    say(line) {
      child.stdin.write(`${line}\n`);
      return seen(line);
    },
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await exited;
      return Object.fromEntries(out.map((l) => l.split(' ')).map(([k, v]) => [k, Number(v)]));
    },
  };
}

// The fake game's processes (a Java whose command line names `release`).
async function gamesRunning(release) {
  let n = 0;
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const cmd = await readFile(`/proc/${name}/cmdline`, 'latin1').catch(() => '');
    if (cmd.includes(`-Drelease=${release}`) && cmd.includes('Hello')) n += 1;
  }
  return n;
}

describe('the Play road in the real window', () => {
  let work, fakes, play, win, release, settings;
  const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
  const text = (id) => win.eval(`return ${q(id)}?.textContent ?? null;`);
  const click = (sel) => win.eval(`document.querySelector(${JSON.stringify(sel)}).click(); return true;`);
  const lines = () => win.eval(`return [...document.querySelectorAll('[data-testid="console"] .line')]
    .map((l) => ({ text: l.textContent, style: l.dataset.style }));`);
  const state = (s, ms = 30000) => win.until(`return ${q('play-state')}?.textContent === ${JSON.stringify(s)};`, ms);
  const go = (route) => win.eval(`history.pushState(null, '', ${JSON.stringify(route)});
    dispatchEvent(new PopStateEvent('popstate')); return true;`);
  // The server's page from the browser's list, then Play.
  async function openAndPlay(id = 'road') {
    await go('/');
    await win.until(`return !!document.querySelector('[data-testid="server-row"][data-id="${id}"]');`);
    await click(`[data-testid="server-row"][data-id="${id}"]`);
    await win.until(`return location.pathname === '/play/${id}' && ${q('play-start')}?.disabled === false;`);
    await click('[data-testid="play-start"]');
    await win.until(`return !!${q('play-card')};`);
  }
  const bar = () => win.eval(`return { message: ${q('progress-message')}.textContent,
    percent: ${q('progress-percent')}.textContent, width: document.querySelector('.progress-fill').style.width };`);

  before(async () => {
    work = await mkdtemp(path.join(tmpdir(), 'tarnavel-window-play-'));
    release = path.join(work, 'release');
    await buildJars(work);
    play = await startPlayFakes(work);
    fakes = await startPageFakes({ dir: 'http', files: 'http', game: 'game' });
    fakes.route('dir', 'POST', '/auth/session', { json: { token: 'vq_e2e' } });
    fakes.route('dir', 'GET', '/servers', { json: { servers: [] } });
    fakes.send({ fake: 'game', game: { status: { players: { online: 1, max: 8 }, description: 'slow box' } } });
    fakes.route('files', 'GET', '/servers/road/manifest', { json: {
      id: 'road', name: 'Slow Road', description: 'Served slowly.', address: '127.0.0.1', port: fakes.ports.game,
      icon: null, banner: null, manifestVersion: 1,
      minecraft: { version: 'fake-1.0', loader: { type: 'vanilla', version: '' } },
      files: FILES.map((f) => ({ id: f.filename, name: f.filename, filename: f.filename,
        url: `${fakes.base('files')}/files/road/${f.filename}`, sha1: sha1(f.body), size: f.body.length, side: 'both',
        category: f.category, required: true })) } });
    for (const f of FILES) fakes.route('files', 'GET', `/files/road/${f.filename}`, { body: f.body });
    // A server naming a game version the version list does not hold.
    fakes.route('files', 'GET', '/servers/lost/manifest', { json: {
      id: 'lost', name: 'Lost Version', description: 'Names no known version.', address: '127.0.0.1',
      port: fakes.ports.game, icon: null, banner: null, manifestVersion: 1,
      minecraft: { version: 'fake-9.9', loader: { type: 'vanilla', version: '' } }, files: [] } });
    fakes.route('files', 'GET', '/servers/quick/manifest', { json: {
      id: 'quick', name: 'Quick', description: 'Served at full speed.', address: '127.0.0.1', port: fakes.ports.game,
      icon: null, banner: null, manifestVersion: 1,
      minecraft: { version: 'fake-1.0', loader: { type: 'vanilla', version: '' } }, files: [] } });
    for (const id of ['alpha', 'bravo']) {
      const body = `${id} mod\n`;
      fakes.route('files', 'GET', `/servers/${id}/manifest`, { json: {
        id, name: id, description: 'Synced beside another.', address: '127.0.0.1', port: fakes.ports.game, icon: null,
        banner: null, manifestVersion: 1, minecraft: { version: 'fake-9.9', loader: { type: 'vanilla', version: '' } },
        files: [{ id: `${id}-only-mod.jar`, name: id, filename: `${id}-only-mod.jar`,
          url: `${fakes.base('files')}/files/${id}/${id}-only-mod.jar`, sha1: sha1(body), size: body.length,
          side: 'both', category: 'mods', required: true }] } });
      // Alpha's file is held for longer than the test runs.
      fakes.route('files', 'GET', `/files/${id}/${id}-only-mod.jar`, { body, delayMs: id === 'alpha' ? 600000 : 0 });
    }
    await fakes.settle();
    settings = {
      directory_url: fakes.base('dir'), game_dir: path.join(work, 'game'), memory_min_mb: 256, memory_max_mb: 512,
      width: 854, height: 480, fullscreen: false, java_path: path.join(JAVA_HOME, 'bin', 'java'),
      jvm_args: `-Drelease=${release}`, close_on_launch: false, last_played_server_id: null, accent: null,
      theme_pack: null, extra_directory_urls: [],
      manual_servers: [{ id: 'road', name: 'Slow Road', description: 'Added manually (127.0.0.1)', bannerUrl: null,
        tags: ['e2e'], minecraftVersion: 'fake-1.0', loader: 'vanilla', manifestUrl: `${fakes.base('files')}/servers/road/manifest`,
        visibility: 'public', isOwner: true, isAdmin: false, isManual: true },
      { id: 'lost', name: 'Lost Version', description: 'Added manually (127.0.0.1)', bannerUrl: null,
        tags: [], minecraftVersion: 'fake-9.9', loader: 'vanilla', manifestUrl: `${fakes.base('files')}/servers/lost/manifest`,
        visibility: 'public', isOwner: true, isAdmin: false, isManual: true },
      // A server whose files arrive at full speed.
      { id: 'quick', name: 'Quick', description: 'Added manually (127.0.0.1)', bannerUrl: null, tags: [],
        minecraftVersion: 'fake-1.0', loader: 'vanilla', manifestUrl: `${fakes.base('files')}/servers/quick/manifest`,
        visibility: 'public', isOwner: true, isAdmin: false, isManual: true },
      // Two servers synced at once: Alpha's file is held, Bravo's is not.
      ...['alpha', 'bravo'].map((id) => ({ id, name: id === 'alpha' ? 'Alpha' : 'Bravo',
        description: 'Added manually (127.0.0.1)', bannerUrl: null, tags: [], minecraftVersion: 'fake-9.9',
        loader: 'vanilla', manifestUrl: `${fakes.base('files')}/servers/${id}/manifest`, visibility: 'public',
        isOwner: true, isAdmin: false, isManual: true })),
      // Added by its address; its file host has no manifest for it.
      { id: 'byaddr', name: 'By Address', description: `Added manually (127.0.0.1:${fakes.ports.game})`, bannerUrl: null,
        tags: [], minecraftVersion: '1.20.1', loader: 'vanilla', manifestUrl: `${fakes.base('files')}/servers/none/manifest`,
        visibility: 'public', isOwner: true, isAdmin: false, isManual: true, address: `127.0.0.1:${fakes.ports.game}` }],
    };
    win = await startWindow({ settings, endpoints: play.endpoints });
    await win.eval(`await __SHELL__.invoke('set_session', { session: ${JSON.stringify(session)} });
      window.beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
    await win.until(`return !window.beforeReload && !!document.querySelector('.side') &&
      !document.documentElement.classList.contains('fonts-pending');`);
  });

  after(async () => {
    if (release) await writeFile(release, '').catch(() => {});
    await win?.stop();
    await fakes?.stop();
    await play?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  test('a server added by address: the status its address answers, and why Play cannot start', async () => {
    await go('/');
    const row = '[data-testid="server-row"][data-id="byaddr"]';
    await win.until(`return document.querySelector('${row} [data-testid="row-players"]')?.textContent.trim() === '1/8';`);
    assert.equal(await win.eval(`return document.querySelector('${row} [data-testid="row-join"]').disabled;`), false);
    await win.shot('window-play-by-address-row.png');
    await click(row);
    await win.until(`return !!${q('play-blocked')} && !!${q('play-online')};`);
    assert.equal(await win.eval(`return ${q('play-blocked')}.querySelector('.err-summary').textContent;`),
      `Play cannot start: the server's file list could not be read from ${fakes.base('files')}/servers/none/manifest.`);
    assert.equal(await win.eval(`return ${q('play-start')}.disabled;`), true);
    assert.equal(await text('stat-players'), '1/8');
    assert.equal(await text('play-address'), `127.0.0.1:${fakes.ports.game}`);
    await win.shot('window-play-by-address-blocked.png');
  });

  test('an unknown version and a 500 during the sync each read as a sentence naming what failed', async () => {
    const summary = () => win.eval(`return ${q('play-failure')}.querySelector('.err-summary').textContent;`);
    await openAndPlay('lost');
    await win.until(`return !!${q('play-failure')};`, 60000);
    assert.equal(await summary(),
      "Minecraft fake-9.9 is not in Minecraft's version list. The server names a version that does not exist.");
    await click('[data-testid="play-failure"] [data-testid="error-details-toggle"]');
    assert.match(await text('error-details'), /VersionNotFound/);

    fakes.route('files', 'GET', '/files/road/beta.jar', { status: 500, body: 'boom' });
    await fakes.settle();
    await openAndPlay();
    await win.until(`return !!${q('play-failure')};`, 60000);
    assert.equal(await summary(),
      `127.0.0.1:${fakes.ports.files} answered with an error (500) for beta.jar. Try again later.`);
    await win.shot('window-play-sync-500.png');
    fakes.route('files', 'GET', '/files/road/beta.jar', { body: FILES[1].body });
    await fakes.settle();
  });

  test('a failure in words with Details and Retry; Retry once the host answers again', async () => {
    // The player's own file where the sync's manifest lists nothing.
    const gameDir = await win.eval(`return await __SHELL__.invoke('server_game_dir', { serverId: 'road' });`);
    await mkdir(path.join(gameDir, 'mods'), { recursive: true });
    await writeFile(path.join(gameDir, 'mods', 'stray.jar'), 'stray');
    await play.say('client-down');
    await openAndPlay();
    await win.until(`return !!${q('play-failure')};`, 60000);
    assert.equal(await text('play-state'), 'Failed');
    assert.match(await win.eval(`return ${q('play-failure')}.querySelector('.err-summary').textContent;`),
      /^127\.0\.0\.1:\d+ answered with an error \(503\) for \S+\. Try again later\.$/);
    // The bar tells where the Play stopped, not the sync's last step.
    const stopped = await bar();
    assert.match(stopped.message, /^Stopped (at: |before )/, stopped.message);
    assert.equal(stopped.percent, '');
    await click('[data-testid="play-failure"] [data-testid="error-details-toggle"]');
    assert.match(await text('error-details'), /503/);
    assert.ok(await win.eval(`return !!${q('play-retry')} && !!${q('play-copy-log')};`));
    // The sync moved the player's file aside and the log says where.
    const log = (await lines()).map((l) => l.text);
    const moved = log.map((l) => /^\[3\/3\] moved mods\/stray\.jar to (.+)$/.exec(l)).find(Boolean);
    assert.ok(moved, log.join('\n'));
    assert.ok(moved[1].startsWith(path.join(win.root, 'data', 'tarnavel', 'removed-files') + path.sep), moved[1]);
    assert.equal(await readFile(moved[1], 'utf8'), 'stray');
    await assert.rejects(stat(path.join(gameDir, 'mods', 'stray.jar')));
    await win.shot('window-play-failed.png');

    await play.say('client-up');
    await click('[data-testid="play-retry"]');
    await win.until(`return /^Libraries and assets · .* MB/.test(${q('progress-message')}?.textContent ?? '');`, 60000);
    assert.equal(await win.eval(`return !!${q('play-failure')};`), false);
    // The bar moves: two readings with more bytes and a wider fill.
    const first = await bar();
    await win.until(`return ${q('progress-percent')}.textContent !== ${JSON.stringify(first.percent)} &&
      parseFloat(document.querySelector('.progress-fill').style.width) > ${parseFloat(first.width)};`, 30000);
    const second = await bar();
    assert.match(second.message, /^Libraries and assets · \d+\/\d+ files · \d+\.\d MB of \d+\.\d MB/, second.message);
    // While the large asset still arrives, the bar tells its speed and the
    // time left.
    await win.until(`return / (?:MB|kB)\\/s · \\d+:\\d\\d left$/.test(${q('progress-message')}.textContent);`, 30000);
    await win.shot('window-play-preparing.png');
    assert.equal(await text('play-state'), 'Preparing');

    // The server stops sending: after 10 s without a byte the card says so.
    await play.say('pause');
    await win.until(`return ${q('progress-message')}.textContent.includes('stalled: no data for 10 s') &&
      document.querySelector('.progress-line').classList.contains('stalled');`, 40000);
    await win.shot('window-play-stalled.png');

    // Back, then the server again while it is prepared: its card shows this
    // Play, with no second Play to press; a second start of the folder is
    // refused by the back end.
    await click('[data-testid="play-back"]');
    await win.until(`return !!document.querySelector('[data-testid="server-row"][data-id="road"]');`);
    await click('[data-testid="server-row"][data-id="road"]');
    await win.until(`return location.pathname === '/play/road' && !!${q('play-card')};`);
    assert.equal(await text('play-state'), 'Preparing');
    assert.match((await bar()).message, /stalled: no data for 10 s$/);
    assert.ok((await lines()).some((l) => /^\[3\/3\] moved mods\/stray\.jar to /.test(l.text)));
    assert.equal(await win.eval(`return !!${q('play-retry')} || !!${q('play-again')} || !!${q('play-start')};`), false);
    const refused = await win.eval(`return await __SHELL__.invoke('sync_mods', { manifestUrl: 'http://127.0.0.1:1/none',
      gameDir: ${JSON.stringify(gameDir)} }).then(() => 'started', String);`);
    assert.match(refused, /already being prepared or running/);
    await win.shot('window-play-back-again.png');

    // The server goes on; the one game starts and runs alone.
    await play.say('resume');
    await win.until(`return [...document.querySelectorAll('[data-testid="console"] .line')]
      .some((l) => l.textContent === 'hello from the fake game');`, 60000);
    assert.equal(await gamesRunning(release), 1);
  });

  test('a crash: its state, the error stream set apart, Play again and Copy log', async () => {
    await writeFile(release, '');
    await state('Crashed');
    const log = await lines();
    assert.deepEqual(log.at(-1), { text: 'Minecraft crashed (exit code 1)', style: 'err' });
    assert.deepEqual(log.find((l) => l.text.includes('warning from the fake game')),
      { text: '[err] warning from the fake game', style: 'stderr' });
    assert.ok(await win.eval(`return !!${q('play-again')} && !!${q('play-copy-log')};`));
    // No failure is left on the card.
    assert.equal(await win.eval(`return !!${q('play-failure')};`), false);
    assert.equal((await bar()).message, 'The game crashed');
    await win.shot('window-play-crashed.png');
    // Play again: the files are in place, so the game comes back quickly.
    await rm(release);
    await click('[data-testid="play-again"]');
    await state('Launched', 60000);
    await writeFile(release, '');
    await state('Crashed');
  });

  test('deleting an instance asks first, naming its worlds, and is refused while its game runs', async () => {
    await rm(release, { force: true });
    const folder = path.join(win.root, 'data', 'tarnavel', 'instances', 'box-1-0');
    await mkdir(path.join(folder, '.minecraft', 'saves', 'My World'), { recursive: true });
    await writeFile(path.join(folder, '.minecraft', 'saves', 'My World', 'level.dat'), 'world');
    await writeFile(path.join(folder, 'instance.json'), JSON.stringify({
      slug: 'box-1-0', name: 'Box', version: '1.0', source: 'modrinth', sourceId: 'box', mcVersion: 'fake-1.0',
      loader: 'vanilla', loaderVersion: '', iconUrl: null, gameDir: path.join(folder, '.minecraft'), mods: 0 }, null, 2));
    await go('/modpacks');
    await win.until(`return [...document.querySelectorAll('[data-testid="instance-name"]')].some((n) => n.textContent === 'Box');`);
    const message = 'Delete "Box" and the 1 world it holds? Its saves, settings and mods are removed from this computer.';
    await click('[data-testid="instance-delete"]');
    await win.until(`return !!${q('confirm-dialog')};`);
    assert.equal(await text('confirm-message'), message);
    await win.shot('window-instance-delete-confirm.png');
    await click('[data-testid="confirm-cancel"]');

    await click('[data-testid="instance-play"]');
    await win.until(`return [...document.querySelectorAll('[data-testid="log-line"]')]
      .some((l) => l.textContent === 'hello from the fake game');`, 60000);
    await win.until(`return ${q('instance-play')}.textContent.trim() === 'Running' && ${q('instance-play')}.disabled;`);
    await click('[data-testid="instance-delete"]');
    await win.until(`return !!${q('confirm-dialog')};`);
    await click('[data-testid="confirm-delete"]');
    await win.until(`return !!${q('modpacks-error')};`);
    assert.equal(await win.eval(`return ${q('modpacks-error')}.querySelector('.err-summary').textContent;`),
      '"Box" cannot be deleted while its game runs. Close the game first, then delete it.');
    await stat(path.join(folder, '.minecraft', 'saves', 'My World', 'level.dat'));
    await win.shot('window-instance-delete-refused.png');

    await writeFile(release, '');
    await win.until(`return [...document.querySelectorAll('[data-testid="log-line"]')]
      .some((l) => l.textContent === 'Minecraft crashed (exit code 1)');`, 30000);
    await click('[data-testid="instance-delete"]');
    await win.until(`return !!${q('confirm-dialog')};`);
    await click('[data-testid="confirm-delete"]');
    await win.until(`return !!${q('instances-empty')};`);
    await assert.rejects(stat(folder));
  });

  test('a server game and a pack game at once: each card ends with its own game and holds its own lines', async () => {
    await rm(release, { force: true });
    const folder = path.join(win.root, 'data', 'tarnavel', 'instances', 'duo-1-0');
    const packDir = path.join(folder, '.minecraft');
    await mkdir(packDir, { recursive: true });
    await writeFile(path.join(packDir, 'chatty'), '');
    await writeFile(path.join(folder, 'instance.json'), JSON.stringify({
      slug: 'duo-1-0', name: 'Duo', version: '1.0', source: 'modrinth', sourceId: 'duo', mcVersion: 'fake-1.0',
      loader: 'vanilla', loaderVersion: '', iconUrl: null, gameDir: packDir, mods: 0 }, null, 2));
    const serverDir = await win.eval(`return await __SHELL__.invoke('server_game_dir', { serverId: 'road' });`);
    await rm(path.join(serverDir, 'quit'), { force: true });
    const hellos = (sel) => win.eval(`return [...document.querySelectorAll(${JSON.stringify(sel)})]
      .filter((l) => l.textContent === 'hello from the fake game').length;`);
    const packLines = () => win.eval(`return [...document.querySelectorAll('[data-testid="log-line"]')].map((l) => l.textContent);`);

    await openAndPlay();
    await state('Launched', 60000);
    await win.until(`return [...document.querySelectorAll('[data-testid="console"] .line')]
      .some((l) => l.textContent === 'hello from the fake game');`, 60000);
    await go('/modpacks');
    await win.until(`return !!${q('instance-play')};`);
    await click('[data-testid="instance-play"]');
    await win.until(`return ${q('instance-play')}.textContent.trim() === 'Running' &&
      [...document.querySelectorAll('[data-testid="log-line"]')].some((l) => l.textContent === 'library says hi');`, 60000);
    // The log follows its tail: its newest line is in view.
    await win.until(`const box = document.querySelector('[data-testid="log-line"]').parentElement;
      return box.lastElementChild.textContent === 'chatty line 40' &&
        box.lastElementChild.getBoundingClientRect().bottom <= box.getBoundingClientRect().bottom + 1;`, 30000);
    assert.equal(await win.eval(`const box = document.querySelector('[data-testid="log-line"]').parentElement;
      return box.scrollHeight > box.clientHeight;`), true);
    await win.shot('window-modpacks-log-tail.png');
    // Settings, then Modpacks again: the pack's game still reads Running, with its log.
    await go('/settings');
    await win.until(`return !${q('instance-play')};`);
    await go('/modpacks');
    await win.until(`return ${q('instance-play')}?.textContent.trim() === 'Running';`);
    assert.equal(await hellos('[data-testid="log-line"]'), 1);

    // The server's game ends first: the pack's card goes on.
    await writeFile(path.join(serverDir, 'quit'), '');
    await go('/');
    await win.until(`return !!document.querySelector('[data-testid="server-row"][data-id="road"]');`);
    await click('[data-testid="server-row"][data-id="road"]');
    await state('Exited');
    const serverLog = (await lines()).map((l) => l.text);
    assert.equal(serverLog.filter((l) => l === 'hello from the fake game').length, 1, serverLog.join('\n'));
    assert.equal(serverLog.filter((l) => /^Minecraft (exited|crashed)/.test(l)).length, 1, serverLog.join('\n'));
    await go('/modpacks');
    await win.until(`return ${q('instance-play')}?.textContent.trim() === 'Running';`);
    assert.ok(!(await packLines()).some((l) => /^Minecraft (exited|crashed)/.test(l)));
    await win.shot('window-two-games.png');

    // Then the pack's game: its card ends, with its own lines only.
    await writeFile(path.join(packDir, 'quit'), '');
    await win.until(`return ${q('instance-play')}.textContent.trim() === 'Play' &&
      [...document.querySelectorAll('[data-testid="log-line"]')].some((l) => l.textContent === 'Minecraft exited (code 0)');`, 30000);
    const packLog = await packLines();
    assert.equal(packLog.filter((l) => l === 'hello from the fake game').length, 1, packLog.join('\n'));
    assert.equal(packLog.filter((l) => /^Minecraft (exited|crashed)/.test(l)).length, 1, packLog.join('\n'));
    assert.equal(await gamesRunning(release), 0);
  });

  test('a removal an earlier run left and the start cannot finish is shown on Modpacks: which, where and why', async (t) => {
    const data = path.join(work, 'failed-removal');
    const remains = path.join(data, 'tarnavel', 'instances-being-deleted', 'gone-1-0.1-2-0');
    const world = path.join(remains, '.minecraft', 'saves', 'W', 'level.dat');
    await mkdir(path.dirname(world), { recursive: true });
    await writeFile(path.join(remains, 'instance.json'), JSON.stringify({
      slug: 'gone-1-0', name: 'Gone', version: '1.0', source: 'modrinth', sourceId: 'gone', mcVersion: 'fake-1.0',
      loader: 'vanilla', loaderVersion: '', iconUrl: null, gameDir: path.join(remains, '.minecraft'), mods: 0 }));
    await writeFile(world, 'world');
    // A file even root may not remove while it is marked immutable.
    try {
      execFileSync('chattr', ['+i', world], { stdio: 'ignore' });
    } catch {
      t.skip('no immutable files here');
      return;
    }
    let other;
    try {
      other = await startWindow({ settings, endpoints: play.endpoints, env: { XDG_DATA_HOME: data } });
      await other.eval(`history.pushState(null, '', '/modpacks'); dispatchEvent(new PopStateEvent('popstate')); return true;`);
      await other.until(`return !!${q('modpacks-removal-failed')};`);
      assert.equal(await other.eval(`return ${q('modpacks-removal-failed')}.querySelector('.err-summary').textContent;`),
        `"Gone" could not be removed: cannot remove ${world}: Operation not permitted. ` +
        `Its files are still in ${remains}; the next start tries again.`);
      await other.shot('window-modpacks-removal-failed.png');
    } finally {
      await other?.stop();
      execFileSync('chattr', ['-i', world]);
    }
    await stat(path.join(remains, 'instance.json'));
  });

  test('a download at full speed ends on its whole count', async () => {
    // The large asset is fetched again, whole at once: every copy of it
    // the earlier Plays kept is taken away.
    const copies = (await readdir(win.root, { recursive: true, withFileTypes: true }))
      .filter((e) => e.isFile()).map((e) => path.join(e.parentPath ?? e.path, e.name));
    for (const file of copies) if ((await stat(file)).size === BIG_ASSET) await rm(file);
    await play.say('full-speed');
    // Every text the bar shows, in order.
    await win.eval(`window.barTexts = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-testid="progress-message"]')?.textContent;
        if (text && window.barTexts.at(-1) !== text) window.barTexts.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
      return true;`);
    await openAndPlay('quick');
    await state('Launched', 60000);
    const texts = await win.eval('return window.barTexts;');
    const download = texts.filter((t) => /^Libraries and assets · .* MB of /.test(t));
    assert.ok(download.length > 0, texts.join('\n'));
    assert.match(download.at(-1), / (\d+\.\d) MB of \1 MB/, texts.join('\n'));
    const gameDir = await win.eval(`return await __SHELL__.invoke('server_game_dir', { serverId: 'quick' });`);
    await writeFile(path.join(gameDir, 'quit'), '');
    await state('Exited');
  });

  test('a Java that cannot start offers Settings and Retry, reached from the keyboard', async () => {
    const saved = await win.eval(`return await __SHELL__.invoke('load_settings', {});`);
    const java = path.join(work, 'no-java', 'bin', 'java');
    const save = (record) => win.eval(`await __SHELL__.invoke('save_settings', { settings: ${JSON.stringify(record)} });
      return true;`);
    await save({ ...saved, java_path: java });
    await openAndPlay('quick');
    await win.until(`return !!${q('play-failure')};`, 60000);
    assert.match(await win.eval(`return ${q('play-failure')}.querySelector('.err-summary').textContent;`),
      /^Java could not be started.*\. Check the Java path in Settings, then try again\.$/);
    assert.deepEqual(await win.eval(`return [...document.querySelectorAll('.actions button')]
      .map((b) => b.textContent.trim());`), ['Settings', 'Retry', 'Copy log', 'Back']);
    await win.shot('window-play-java-failed.png');
    // From the card, Tab reaches Settings (each stop showing its focus) and Return opens it.
    await win.eval(`${q('play-card')}.focus(); return true;`);
    for (let i = 0; i < 12; i++) {
      await win.input({ key: 'Tab' });
      if (await win.eval(`return document.activeElement === ${q('play-settings')};`)) break;
    }
    assert.equal(await win.eval(`return document.activeElement?.dataset.testid;`), 'play-settings');
    assert.equal(await win.eval(`return getComputedStyle(document.activeElement).outlineStyle !== 'none';`), true);
    await win.shot('window-play-java-settings-focus.png');
    await win.input({ key: 'Return' });
    await win.until(`return location.pathname === '/settings';`);
    await save(saved);
  });

  test("two servers synced at once: each card shows only its own sync's lines and count", async () => {
    const synced = async () => (await lines()).filter((l) => l.style === 'dim').map((l) => l.text);
    await openAndPlay('alpha');
    await win.until(`return [...document.querySelectorAll('[data-testid="console"] .line')]
      .some((l) => l.textContent === '[0/1] 1 files to sync');`, 30000);
    await click('[data-testid="play-back"]');
    await openAndPlay('bravo');
    // Bravo's file arrives while Alpha's is still held; Bravo's game then
    // stops at its unknown version.
    await win.until(`return !!${q('play-failure')};`, 60000);
    assert.deepEqual(await synced(), ['[0/1] 1 files to sync', '[1/1] synced bravo-only-mod.jar']);
    await win.shot('window-two-syncs-bravo.png');
    await click('[data-testid="play-back"]');
    await win.until(`return !!document.querySelector('[data-testid="server-row"][data-id="alpha"]');`);
    await click('[data-testid="server-row"][data-id="alpha"]');
    await win.until(`return location.pathname === '/play/alpha' && !!${q('play-card')};`);
    assert.equal(await text('play-state'), 'Syncing');
    assert.deepEqual(await synced(), ['[0/1] 1 files to sync']);
    const alpha = await bar();
    assert.deepEqual([alpha.message, alpha.percent], ['1 files to sync', '0%']);
    await win.shot('window-two-syncs-alpha.png');
  });
});
