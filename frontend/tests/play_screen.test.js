import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { installShell, removeShell } from './fake_shell.js';
import Play from '../screens/play/Play.svelte';
import Modpacks from '../screens/modpacks/Modpacks.svelte';
import { forgetAll } from '../shell/launch.svelte.js';
import {
  aboutText,
  bannerAddress,
  categories,
  packSizeText,
  percentText,
  pingText,
  playersText,
  prepareLine,
} from '../screens/play/play_texts.js';
import { defaultSettings } from '../shell/defaults.js';
import { navigate } from '../shell/router.js';
import { playServer, session, settings } from '../shell/stores.js';
import { announcement } from '../shell/announce.js';

let app;
let target;
const q = (id) => target.querySelector(`[data-testid="${id}"]`);
const all = (id) => [...target.querySelectorAll(`[data-testid="${id}"]`)];
const lines = () => [...q('console').children].map((e) => [e.textContent, e.dataset.style]);
const player = () => ({ access_token: 'tok', refresh_token: '', username: 'Steve', uuid: 'u1', expires_at: 4e9 });

const server = {
  id: 'srv',
  name: 'Survival',
  description: null,
  bannerUrl: '   ',
  tags: [],
  minecraftVersion: '1.20.1',
  loader: 'forge',
  manifestUrl: 'http://127.0.0.1:1/servers/srv/manifest',
  visibility: 'public',
  isOwner: false,
  isAdmin: false,
  isManual: false,
};
const manifest = {
  id: 'srv',
  name: 'Survival',
  description: null,
  address: '127.0.0.1',
  port: 25565,
  icon: null,
  banner: 'https://img.test/b.png',
  manifestVersion: 1,
  minecraft: { version: '1.20.1', loader: { type: 'forge', version: '47.1.0' } },
  files: [
    {
      id: 'm1',
      name: 'A',
      filename: 'a.jar',
      url: '',
      sha1: '',
      size: 1024,
      side: 'both',
      category: 'mods',
      required: true,
    },
  ],
};
const online = { online: true, players: 3, maxPlayers: null, motd: null, pingMs: 0, playerSample: null };

function open(answers, storedSession = player()) {
  const shell = installShell({
    fetch_manifest: manifest,
    fetch_status: online,
    load_settings: defaultSettings(),
    server_game_dir: '/data/instances/server-srv',
    ...answers,
  });
  playServer.set(server);
  session.set(storedSession);
  target = document.createElement('div');
  document.body.append(target);
  app = mount(Play, { target, props: { id: 'srv' } });
  flushSync();
  return shell;
}

async function pressPlay() {
  await vi.waitFor(() => expect(q('stat-mods').textContent).toBe('1'));
  q('play-start').click();
  flushSync();
}

afterEach(() => {
  if (app) unmount(app);
  app = null;
  forgetAll();
  target?.remove();
  removeShell();
  playServer.set(null);
  session.set(null);
  settings.set(null);
  navigate('/');
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('play screen: derived texts', () => {
  it('figures from status and manifest', () => {
    expect(playersText(online)).toBe('3/0');
    expect(playersText({ ...online, players: null })).toBe('—');
    expect(pingText(online)).toBe('0 ms');
    expect(pingText(null)).toBe('—');
    expect(percentText({ current: 0, total: 0, message: '' })).toBe('0%');
    expect(percentText({ current: 1, total: 3, message: '' })).toBe('33%');
    const empty = { ...manifest, files: [] };
    expect(packSizeText(empty)).toBe('0 B');
    expect(categories(empty)).toEqual(['all']);
  });

  it('a preparation line counts bytes in the unit its total reads in, and files as files', () => {
    const p = { stage: 'download', filesDone: 1, filesTotal: 3, bundleDone: 0, bundleTotal: 0, stalled: false };
    expect(prepareLine({ ...p, bytesDone: 12000, bytesTotal: 30000, bytesPerSecond: 6000, etaSeconds: 3 })).toBe(
      'Libraries and assets · 1/3 files · 12 kB of 30 kB · 6 kB/s · 0:03 left',
    );
    expect(prepareLine({ ...p, bytesDone: 2e6, bytesTotal: 6e6, bytesPerSecond: 6e5, etaSeconds: 7 })).toBe(
      'Libraries and assets · 1/3 files · 2.0 MB of 6.0 MB · 600 kB/s · 0:07 left',
    );
    // Before any fetch, the files looked at so far: a count of files too.
    const checking = { ...p, filesDone: 0, filesTotal: 0, bundleDone: 5, bundleTotal: 5, bytesDone: 0, bytesTotal: 0 };
    expect(prepareLine(checking)).toBe('Libraries and assets · 5/5 files checked');
  });

  it("the description: the listing's own, as its row shows it; a server added by address, the manifest's", () => {
    const own = { ...server, description: 'Edited in Admin' };
    const packed = { ...manifest, description: 'From the pack' };
    const manual = { ...server, isManual: true, description: 'Added manually (127.0.0.1)' };
    for (const [listed, read, want] of [
      [own, packed, 'Edited in Admin'],
      [server, packed, 'From the pack'],
      [own, null, 'Edited in Admin'],
      [manual, packed, 'From the pack'],
      [manual, null, 'Added manually (127.0.0.1)'],
      [server, manifest, 'No description provided.'],
    ])
      expect(aboutText(listed, read)).toBe(want);
  });

  it('banner: a blank listing banner falls back to the manifest; only http(s) is drawn', () => {
    expect(bannerAddress(server, manifest)).toBe('https://img.test/b.png');
    expect(bannerAddress({ ...server, bannerUrl: 'ftp://img.test/a.png' }, manifest)).toBeNull();
    expect(bannerAddress({ ...server, bannerUrl: null }, { ...manifest, banner: null })).toBeNull();
  });
});

describe('play screen: server view', () => {
  it('without a server in the store shows the not-found block and calls nothing', () => {
    const shell = installShell({});
    target = document.createElement('div');
    document.body.append(target);
    app = mount(Play, { target, props: { id: 'x' } });
    flushSync();
    expect(q('play-missing').querySelector('h1').textContent).toBe('No server selected');
    expect(q('play-missing-line').textContent).toBe('Could not find server "x".');
    expect(shell.calls).toEqual([]);
  });

  it('a manifest without files: "0", "0 B", only "all" and just the note', async () => {
    open({ fetch_manifest: { ...manifest, files: [] } });
    await vi.waitFor(() => expect(q('stat-mods').textContent).toBe('0'));
    expect(q('stat-size').textContent).toBe('0 B');
    expect(q('stat-players').textContent).toBe('3/0');
    expect(q('stat-ping').textContent).toBe('0 ms');
    q('tab-mods').click();
    flushSync();
    expect(all('mod-file')).toHaveLength(0);
    expect(target.querySelectorAll('.chip')).toHaveLength(1);
    expect(q('mods-note').textContent).toBe('… synced automatically on join');
  });

  it('a player sample that repeats an id draws every entry', async () => {
    const zero = '00000000-0000-0000-0000-000000000000';
    open({
      fetch_status: {
        ...online,
        playerSample: [
          { name: 'Welcome', id: zero },
          { name: 'to the box', id: zero },
        ],
      },
    });
    await vi.waitFor(() => expect(q('stat-mods').textContent).toBe('1'));
    q('tab-players').click();
    flushSync();
    expect(all('player-card').map((e) => e.textContent.trim())).toEqual(['Welcome', 'to the box']);
  });

  it('two copy clicks within 2 s: the first timer hides "Copied"', async () => {
    open({});
    await vi.waitFor(() => expect(q('play-address')).not.toBeNull());
    vi.useFakeTimers();
    q('play-address').click();
    vi.advanceTimersByTime(1500);
    q('play-address').click();
    flushSync();
    expect(q('play-copied')).not.toBeNull();
    vi.advanceTimersByTime(500);
    flushSync();
    expect(q('play-copied')).toBeNull();
  });
});

describe('play screen: a server added by address', () => {
  it('without a readable manifest: the status of the address given, Play disabled with the reason', async () => {
    playServer.set({ ...server, isManual: true, address: 'play.test:25570' });
    const shell = installShell({
      fetch_manifest: { reject: 'failed to fetch manifest: HTTP 404 Not Found' },
      fetch_status: online,
    });
    target = document.createElement('div');
    document.body.append(target);
    app = mount(Play, { target, props: { id: 'srv' } });
    await vi.waitFor(() => expect(q('play-blocked')).not.toBeNull());
    expect(q('play-blocked').querySelector('.err-summary').textContent).toBe(
      `Play cannot start: the server's file list could not be read from ${server.manifestUrl}.`,
    );
    expect(q('play-start').disabled).toBe(true);
    expect(q('play-start').getAttribute('aria-busy')).toBe('false');
    await vi.waitFor(() => expect(q('play-online')?.textContent).toBe('Online'));
    expect(shell.calls.find((c) => c.name === 'fetch_status').args).toEqual({ address: 'play.test', port: 25570 });
  });
});

describe('play screen: the road to the game', () => {
  it('without a session runs the sync, then stops before the launch', async () => {
    const shell = open({}, null);
    await pressPlay();
    await vi.waitFor(() => expect(q('play-error')?.textContent).toBe('No active session. Sign in to launch the game.'));
    expect(shell.calls.find((c) => c.name === 'sync_mods').args).toEqual({
      manifestUrl: server.manifestUrl,
      gameDir: '/data/instances/server-srv',
    });
    expect(shell.names()).not.toContain('launch_game');
    expect(lines().at(-1)).toEqual(['Synchronization complete.', 'ok']);
  });

  it('after a failure the bar says where the Play stopped, not the last step it showed', async () => {
    let finishSync;
    const shell = open({
      sync_mods: () => new Promise((resolve, reject) => (finishSync = reject)),
      launch_game: { reject: 'failed to launch game: http://127.0.0.1:9/lib.jar: HTTP 503' },
    });
    await pressPlay();
    // The sync sends its lines once it was asked for.
    await vi.waitFor(() => expect(shell.listening('sync-progress') && shell.names().includes('sync_mods')).toBe(true));
    shell.emit('sync-progress', {
      current: 1,
      total: 3,
      message: 'synced alpha.jar',
      gameDir: '/data/instances/server-srv',
    });
    flushSync();
    expect(q('progress-message').textContent).toBe('synced alpha.jar');
    finishSync('failed to sync: sha1 mismatch for beta.jar');
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Failed'));
    expect([q('progress-message').textContent, q('progress-percent').textContent]).toEqual([
      "Stopped while syncing the server's files",
      '',
    ]);
  });

  it('a Java that cannot start: its path in the sentence, Settings and Retry', async () => {
    const shell = open({
      launch_game: {
        reject: {
          text: 'failed to launch game: cannot run /opt/jdk/bin/java',
          kind: 'java-failed',
          values: { path: '/opt/jdk/bin/java' },
        },
      },
    });
    await pressPlay();
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Failed'));
    expect(q('play-failure').querySelector('.err-summary').textContent).toBe(
      'Java could not be started (/opt/jdk/bin/java). Check the Java path in Settings, then try again.',
    );
    expect([...target.querySelectorAll('.actions button')].map((b) => b.textContent.trim())).toEqual([
      'Settings',
      'Retry',
      'Copy log',
      'Back',
    ]);
    q('play-retry').click();
    await vi.waitFor(() => expect(shell.names().filter((n) => n === 'launch_game')).toHaveLength(2));
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Failed'));
    q('play-settings').click();
    expect(location.pathname).toBe('/settings');
  });

  it('in browser preview the launch fails with the error as JavaScript writes it', async () => {
    playServer.set(server);
    session.set(player());
    target = document.createElement('div');
    document.body.append(target);
    app = mount(Play, { target, props: { id: 'srv' } });
    await vi.waitFor(() => expect(q('play-start').disabled).toBe(false));
    q('play-start').click();
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Failed'));
    expect(lines().at(-1)).toEqual(['Launch failed: Error: Cannot launch the game in browser preview.', 'err']);
  });

  it('a failing listen is logged and the road goes on to the launch with the options in order', async () => {
    const shell = open({ launch_game: null });
    const listen = window.__SHELL__.listen;
    window.__SHELL__.listen = (event, handler) =>
      event === 'sync-progress' ? Promise.reject('no events') : listen(event, handler);
    await pressPlay();
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Launched'));
    expect(lines()[0]).toEqual(['sync-progress listener error: no events', 'err']);
    const options = shell.calls.find((c) => c.name === 'launch_game').args.options;
    expect(Object.keys(options)).toEqual([
      'game_dir',
      'version',
      'loader_type',
      'loader_version',
      'username',
      'uuid',
      'access_token',
      'server_address',
      'server_port',
      'memory_min_mb',
      'memory_max_mb',
      'width',
      'height',
      'fullscreen',
      'java_path',
      'jvm_args',
    ]);
    expect(options).toMatchObject({ game_dir: '/data/instances/server-srv', loader_type: 'forge', server_port: 25565 });
  });

  it('a failed last-played save logs a warning and the window still closes when the record says so', async () => {
    const shell = open({
      load_settings: { ...defaultSettings(), close_on_launch: true },
      save_settings: { reject: 'disk full' },
    });
    await pressPlay();
    await vi.waitFor(() => expect(shell.names()).toContain('close_window'));
    expect(lines().at(-1)).toEqual(['Could not save last-played server: disk full', 'warn']);
    expect(get(settings).last_played_server_id).toBeNull();
  });

  it('the toggle alone does not close the window; a save writes the loaded record with the id', async () => {
    let finishSync;
    const shell = open({ sync_mods: () => new Promise((r) => (finishSync = r)) });
    await pressPlay();
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Syncing'));
    q('close-toggle').click();
    flushSync();
    expect(get(settings).close_on_launch).toBe(true);
    finishSync(null);
    await vi.waitFor(() => expect(shell.names()).toContain('save_settings'));
    await vi.waitFor(() => expect(get(settings).last_played_server_id).toBe('srv'));
    expect(get(settings).close_on_launch).toBe(false);
    expect(shell.names()).not.toContain('close_window');
  });

  // Drawing 20,000 lines takes seconds on a loaded two-core machine: a longer limit than the default.
  it('back to a server whose game is prepared: its card shows that Play, which goes on', async () => {
    let launched;
    const shell = open({ launch_game: () => new Promise((resolve) => (launched = resolve)) });
    await pressPlay();
    await vi.waitFor(() => expect(shell.names()).toContain('launch_game'));
    shell.emit('launch-progress', {
      stage: 'download',
      filesDone: 1,
      filesTotal: 4,
      bytesDone: 5e6,
      bytesTotal: 1e7,
      bytesPerSecond: 1e6,
      etaSeconds: 5,
      bundleDone: 0,
      bundleTotal: 0,
      stalled: false,
      gameDir: '/data/instances/server-srv',
    });
    flushSync();
    // A new step is read out by the live region.
    await vi.waitFor(() => expect(get(announcement)).toBe('Libraries and assets…'));
    const before = lines();
    unmount(app);
    shell.emit('launch-log', { line: 'a line while away', gameDir: '/data/instances/server-srv' });
    app = mount(Play, { target, props: { id: 'srv' } });
    flushSync();
    expect(q('play-card')).not.toBeNull();
    expect(q('play-state').textContent).toBe('Preparing');
    expect(q('progress-message').textContent).toMatch(/^Libraries and assets · 1\/4 files · 5\.0 MB of 10\.0 MB/);
    expect(lines()).toEqual([...before, ['a line while away', '']]);
    launched(null);
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Launched'));
    shell.emit('launch-close', { code: 0, gameDir: '/data/instances/server-srv' });
    flushSync();
    expect(q('play-state').textContent).toBe('Exited');
    // Once its game has ended, the Play goes with its card.
    unmount(app);
    app = mount(Play, { target, props: { id: 'srv' } });
    flushSync();
    expect(q('play-card')).toBeNull();
    expect(['sync-progress', 'launch-log', 'launch-close'].some((e) => shell.listening(e))).toBe(false);
    expect(shell.names().filter((n) => n === 'launch_game')).toHaveLength(1);
  });

  it('a game that ended while its card was closed: the card shows its end once', async () => {
    const shell = open({ launch_game: null });
    await pressPlay();
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Launched'));
    unmount(app);
    shell.emit('launch-close', { code: 0, gameDir: '/data/instances/server-srv' });
    expect(['sync-progress', 'launch-log', 'launch-close'].some((e) => shell.listening(e))).toBe(false);
    app = mount(Play, { target, props: { id: 'srv' } });
    flushSync();
    expect(q('play-state').textContent).toBe('Exited');
    expect(lines().at(-1)).toEqual(['Minecraft exited (code 0)', 'dim']);
    unmount(app);
    app = mount(Play, { target, props: { id: 'srv' } });
    flushSync();
    expect(q('play-card')).toBeNull();
  });

  it('keeps every one of 20,000 game lines and stops listening when the screen closes', async () => {
    const shell = open({ launch_game: null });
    await pressPlay();
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Launched'));
    // The Play button went with the press: the focus is on the card, whose
    // title is the screen's one h1.
    expect(document.activeElement).toBe(q('play-card'));
    expect([...target.querySelectorAll('h1')]).toEqual([q('play-title')]);
    const before = lines().length;
    for (let i = 0; i < 20000; i++)
      shell.emit('launch-log', { line: `line ${i}`, gameDir: '/data/instances/server-srv' });
    shell.emitMalformed('launch-log', { not: 'text' });
    shell.emit('launch-close', { code: 1, gameDir: '/data/instances/server-srv' });
    flushSync();
    const all = lines();
    expect(all.length).toBe(before + 20001);
    expect(all[before + 19999][0]).toBe('line 19999');
    expect(all.at(-1)).toEqual(['Minecraft crashed (exit code 1)', 'err']);
    expect(q('play-state').textContent).toBe('Crashed');
    // The crash is read out by the live region.
    await vi.waitFor(() => expect(get(announcement)).toBe('Minecraft crashed (exit code 1).'));
    expect(q('play-again')).not.toBeNull();
    expect(q('play-copy-log')).not.toBeNull();
    unmount(app);
    app = null;
    expect(['sync-progress', 'launch-log', 'launch-close'].some((e) => shell.listening(e))).toBe(false);
  }, 60_000);
});

describe('play: two games at once', () => {
  it("two servers synced at once: each card shows only its own sync's lines and count", async () => {
    const dirOf = (id) => `/data/instances/server-${id}`;
    const other = { ...server, id: 'bravo', name: 'Bravo', manifestUrl: 'http://127.0.0.1:1/servers/bravo/manifest' };
    const shell = open({
      server_game_dir: ({ serverId }) => dirOf(serverId),
      sync_mods: () => new Promise(() => {}),
    });
    await pressPlay();
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Syncing'));
    unmount(app);
    playServer.set(other);
    app = mount(Play, { target, props: { id: 'bravo' } });
    await pressPlay();
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Syncing'));
    shell.emit('sync-progress', { current: 0, total: 1, message: '1 files to sync', gameDir: dirOf('srv') });
    shell.emit('sync-progress', { current: 0, total: 1, message: '1 files to sync', gameDir: dirOf('bravo') });
    shell.emit('sync-progress', {
      current: 1,
      total: 1,
      message: 'synced bravo-only-mod.jar',
      gameDir: dirOf('bravo'),
    });
    flushSync();
    const synced = () =>
      lines()
        .filter(([, style]) => style === 'dim')
        .map(([t]) => t);
    expect(synced()).toEqual(['[0/1] 1 files to sync', '[1/1] synced bravo-only-mod.jar']);
    expect([q('progress-message').textContent, q('progress-percent').textContent]).toEqual([
      'synced bravo-only-mod.jar',
      '100%',
    ]);
    // Alpha's card, while its own file still downloads.
    unmount(app);
    playServer.set(server);
    app = mount(Play, { target, props: { id: 'srv' } });
    flushSync();
    expect(synced()).toEqual(['[0/1] 1 files to sync']);
    expect([q('progress-message').textContent, q('progress-percent').textContent]).toEqual(['1 files to sync', '0%']);
  });

  it('a server game and a pack game: each card ends with its own game, each console holds its own lines', async () => {
    // An instance's card reads what it is given of its record.
    const pack = { slug: 'pk', name: 'Pack', gameDir: '/i/pk', mods: 0 };
    const shell = open({ launch_game: null, launch_instance: null, pack_instances: [pack] });
    await pressPlay();
    await vi.waitFor(() => expect(q('play-state').textContent).toBe('Launched'));
    const packs = document.createElement('div');
    document.body.append(packs);
    const screen = mount(Modpacks, { target: packs, props: {} });
    const inPacks = (id) => packs.querySelector(`[data-testid="${id}"]`);
    await vi.waitFor(() => expect(inPacks('instance-play')).not.toBeNull());
    inPacks('instance-play').click();
    await vi.waitFor(() => expect(inPacks('instance-play').textContent).toContain('Running'));
    const serverDir = '/data/instances/server-srv';
    shell.emit('launch-log', { line: 'server started', gameDir: serverDir });
    shell.emit('launch-log', { line: 'pack started', gameDir: '/i/pk' });
    shell.emit('launch-close', { code: 0, gameDir: '/i/pk' });
    flushSync();
    const packLines = () => [...packs.querySelectorAll('[data-testid="log-line"]')].map((e) => e.textContent);
    // The pack's game ended: its card only.
    expect(packLines()).toEqual(['pack started', 'Minecraft exited (code 0)']);
    expect(inPacks('instance-play').textContent).toContain('Play');
    expect(q('play-state').textContent).toBe('Launched');
    expect(lines().map(([t]) => t)).toContain('server started');
    expect(lines().map(([t]) => t)).not.toContain('pack started');
    expect(lines().map(([t]) => t)).not.toContain('Minecraft exited (code 0)');
    shell.emit('launch-close', { code: 1, gameDir: serverDir });
    flushSync();
    expect(q('play-state').textContent).toBe('Crashed');
    expect(packLines()).toEqual(['pack started', 'Minecraft exited (code 0)']);
    unmount(screen);
    packs.remove();
  });
});
