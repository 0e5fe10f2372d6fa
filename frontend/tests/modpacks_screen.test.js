import { afterEach, describe, expect, it } from 'vitest';
import { forgetAll } from '../shell/launch.svelte.js';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { installShell, removeShell } from './fake_shell.js';
import { CommandError } from '../shell/bridge.js';
import Modpacks from '../screens/modpacks/Modpacks.svelte';
import { deployedLine, progressPercent } from '../screens/modpacks/modpacks.js';
import { defaultSettings } from '../shell/defaults.js';
import { adminServers, adminServersLoaded, preselectedDeployServer, session, settings } from '../shell/stores.js';

let app;
let target;
const q = (id) => target.querySelector(`[data-testid="${id}"]`);
const all = (id) => [...target.querySelectorAll(`[data-testid="${id}"]`)];
const texts = (id) => all(id).map((e) => e.textContent.trim());
const player = () => ({ access_token: 'tok', refresh_token: '', username: 'Steve', uuid: 'u1', expires_at: 4e9 });
const MANIFEST = 'https://files.test/servers/s1/manifest';

const meta = (changes = {}) => ({
  source: 'modrinth',
  sourceId: 'p1',
  name: 'Test Pack',
  version: '1.0',
  author: 'me',
  summary: '',
  mcVersion: '1.20.1',
  loader: 'fabric',
  loaderVersion: '0.15.0',
  iconUrl: null,
  ...changes,
});
const pack = (changes = {}, metaChanges = {}) => ({
  meta: meta(metaChanges),
  archivePath: '/tmp/p.mrpack',
  overridesRoot: 'overrides',
  serverOverridesRoot: null,
  serverPackUrl: null,
  files: [{ path: 'mods/a.jar' }, { path: 'mods/b.jar' }],
  ...changes,
});
const instance = (slug, changes = {}) => ({
  slug,
  name: slug,
  version: '1.0',
  source: 'modrinth',
  sourceId: 'p',
  mcVersion: '1.20.1',
  loader: 'fabric',
  loaderVersion: '',
  iconUrl: '',
  gameDir: `/i/${slug}`,
  mods: 2,
  ...changes,
});
const report = (warnings = []) => ({
  uploaded: 7,
  skipped: 2,
  modsBoth: 4,
  modsServer: 0,
  modsClientOnly: 1,
  configs: 2,
  warnings,
});
const hit = (changes = {}) => ({
  source: 'modrinth',
  id: 'proj',
  slug: 'proj',
  name: 'Hit Pack',
  author: 'ann',
  summary: 's',
  iconUrl: 'https://img.test/i.png',
  downloads: 1234567,
  ...changes,
});
const version = {
  fileRef: 'https://cdn.test/p.mrpack',
  name: 'v1',
  mcVersion: '1.20.1',
  loader: 'fabric',
  releaseType: 'release',
  isServerPack: true,
};

async function settle() {
  for (let i = 0; i < 8; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
}

async function open(answers = {}) {
  const shell = installShell({
    pack_instances: [],
    has_curseforge_key: false,
    pick_pack: '/tmp/p.mrpack',
    pack_open: pack(),
    ...answers,
  });
  target = document.createElement('div');
  document.body.append(target);
  app = mount(Modpacks, { target });
  await settle();
  return shell;
}

async function click(id, index = 0) {
  all(id)[index].click();
  await settle();
}

async function importPack(shell) {
  await click('import-pack');
  return shell;
}

function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

afterEach(() => {
  if (app) unmount(app);
  app = null;
  target?.remove();
  forgetAll();
  removeShell();
  session.set(null);
  settings.set(null);
  adminServers.set([]);
  adminServersLoaded.set(false);
  preselectedDeployServer.set(null);
});

describe('modpacks: texts', () => {
  it('percent and deploy lines', () => {
    expect(
      [
        [1, 3],
        [7, 9],
        [5, 8],
        [4, 0],
      ].map(([current, total]) => progressPercent({ current, total })),
    ).toEqual([33, 77, 62, 0]);
    expect(deployedLine(report(['x skipped (unverified)']))).toBe(
      'Deployed: 5 mods (4 both / 0 server / 1 client-only), 2 configs, 2 skipped — 1 warning:\n• x skipped (unverified)',
    );
    expect(deployedLine(report())).toMatch(/ skipped$/);
  });
});

describe('modpacks: instances and import', () => {
  it('cards, launch failure, delete after the question, list failure without prefix', async () => {
    const list = [
      instance('a'),
      instance('b', { iconUrl: 'https://img.test/b.png', loaderVersion: '0.15', worlds: 2 }),
    ];
    const shell = await open({
      pack_instances: list,
      launch_instance: { reject: { text: 'no active session', kind: 'not-signed-in', values: {} } },
    });
    expect(all('instance-meta').map((e) => e.textContent)).toEqual(['1.0 · fabric ', '1.0 · fabric 0.15']);
    expect(texts('instance-game')).toEqual(['MC 1.20.1 · 2 mods', 'MC 1.20.1 · 2 mods']);
    expect(all('instance').map((c) => c.querySelector('img') !== null)).toEqual([false, true]);
    // A server's game (no pack launched) writes nothing into the launcher log.
    shell.emit('launch-log', { line: 'a server game line', gameDir: '/data/instances/server-srv' });
    await settle();
    expect(q('launcher-log')).toBeNull();
    await click('instance-play');
    expect(q('instance-failure').textContent).toContain('You are not signed in.');
    expect(q('instance-retry')).not.toBeNull();
    expect(q('instance-sign-in')).not.toBeNull();
    expect(all('instance-play').every((b) => !b.disabled)).toBe(true);
    await click('instance-delete', 1);
    expect(q('confirm-message').textContent).toContain('Delete "b" and the 2 worlds it holds?');
    expect(shell.names()).not.toContain('pack_delete_instance');
    await click('confirm-delete');
    expect(shell.calls.filter((c) => c.name === 'pack_delete_instance')).toEqual([
      { name: 'pack_delete_instance', args: { slug: 'b' } },
    ]);
    expect(shell.names().filter((n) => n === 'pack_instances')).toHaveLength(2);
    unmount(app);
    target.remove();
    app = null;
    await open({ pack_instances: { reject: 'cannot read instances' } });
    expect(q('modpacks-error').textContent).toBe('cannot read instances');
    expect(q('instances-empty')).not.toBeNull();
  });

  it('a Java that cannot start offers Settings and Retry', async () => {
    const shell = await open({
      pack_instances: [instance('a')],
      launch_instance: {
        reject: { text: 'failed to launch game: cannot run /opt/jdk/bin/java', kind: 'java-failed', values: {} },
      },
    });
    await click('instance-play');
    expect(q('instance-failure').textContent).toContain('Java could not be started.');
    expect([...q('launcher-log').querySelectorAll('.retry button')].map((b) => b.textContent.trim())).toEqual([
      'Settings',
      'Retry',
    ]);
    await click('instance-retry');
    expect(shell.names().filter((n) => n === 'launch_instance')).toHaveLength(2);
    await click('instance-settings');
    expect(location.pathname).toBe('/settings');
  });

  it('a deletion that kept mount points names each one by its path', async () => {
    const path = '/home/p/.local/share/tarnavel/instances/b/saves/nas';
    let kept = [{ place: 'saves/nas', path }];
    await open({ pack_instances: [instance('a'), instance('b')], pack_delete_instance: () => ({ kept }) });
    expect(q('modpacks-kept')).toBeNull();
    await click('instance-delete', 1);
    await click('confirm-delete');
    expect(q('modpacks-kept').textContent).toBe(
      `"b" is deleted. Its mount point ${path} was kept as it was, with what it holds.`,
    );
    kept = [
      { place: 'saves/nas', path: '/i/a/saves/nas' },
      { place: 'mods', path: '/i/a/mods' },
    ];
    await click('instance-delete', 0);
    await click('confirm-delete');
    expect(q('modpacks-kept').textContent).toBe(
      '"a" is deleted. Its mount points were kept as they were, with what they hold: /i/a/saves/nas, /i/a/mods',
    );
    kept = [];
    await click('instance-delete', 0);
    await click('confirm-delete');
    expect(q('modpacks-kept')).toBeNull();
    expect(q('modpacks-error')).toBeNull();
  });

  it('a removal that failed after its answer is shown: which instance, where its files are, and why', async () => {
    const away = '/d/tarnavel/instances-being-deleted';
    const failure = (slug, name) => ({
      slug,
      name,
      path: `${away}/${slug}.1-2-0`,
      error: `cannot remove ${away}/${slug}.1-2-0/saves/locked/level.dat: Permission denied`,
    });
    const sentence = (f) =>
      `"${f.name}" could not be removed: ${f.error}. Its files are still in ${f.path}; the next start tries again.`;
    const early = failure('b', 'Big');
    const shell = await open({ pack_instances: [instance('a')], pack_deletion_failures: [early] });
    expect(texts('modpacks-removal-failed')).toEqual([sentence(early)]);
    const late = failure('c', 'Cee');
    shell.emit('instance-deletion-failed', late);
    await settle();
    expect(texts('modpacks-removal-failed')).toEqual([sentence(early), sentence(late)]);
    // Told again by a later try, the same remains are one line.
    shell.emit('instance-deletion-failed', late);
    shell.emitMalformed('instance-deletion-failed', 42);
    await settle();
    expect(texts('modpacks-removal-failed')).toEqual([sentence(early), sentence(late)]);
    expect(texts('instance-name')).toEqual(['a']);
  });

  it('a refused deletion names what holds the folder, the command text behind Details', async () => {
    const cases = [
      [
        'cannot delete instance b while its game runs',
        'game-running',
        '"b" cannot be deleted while its game runs. Close the game first, then delete it.',
      ],
      [
        'cannot delete instance b: this folder is still being deleted',
        'being-deleted',
        '"b" is still being deleted. It leaves the list once it is gone.',
      ],
      [
        'cannot delete instance b: an install into this folder is under way',
        'being-installed',
        '"b" cannot be deleted while a pack is being installed into it. Wait for the install to end, then delete it.',
      ],
    ];
    for (const [text, kind, sentence] of cases) {
      await open({
        pack_instances: [instance('a'), instance('b')],
        pack_delete_instance: { reject: new CommandError(text, kind, {}) },
      });
      await click('instance-delete', 1);
      await click('confirm-delete');
      expect(q('modpacks-error').textContent).toBe(sentence);
      await click('error-details-toggle');
      expect(q('error-details').textContent).toBe(`${sentence}\n${text}`);
      unmount(app);
      app = null;
      target.remove();
    }
  });

  it('a cancelled picker changes nothing, not even the error line', async () => {
    const shell = await open({
      pick_pack: null,
      pack_delete_instance: { reject: 'invalid instance slug' },
      pack_instances: [instance('a')],
    });
    await click('instance-delete');
    await click('confirm-delete');
    await click('import-pack');
    expect(q('modpacks-error').textContent).toBe('Delete: invalid instance slug');
    expect(shell.names()).not.toContain('pack_open');
    expect(q('wizard')).toBeNull();
  });

  it('the launcher log keeps game output and progress; leaving ends both subscriptions', async () => {
    const shell = await open({ pack_instances: [instance('a')], launch_instance: () => new Promise(() => {}) });
    await click('instance-play');
    expect(q('launcher-log')).not.toBeNull();
    expect(all('instance-play').every((b) => b.disabled)).toBe(true);
    shell.emit('launch-log', { line: 'same', gameDir: '/i/a' });
    shell.emit('launch-log', { line: 'same', gameDir: '/i/a' });
    shell.emitMalformed('launch-log', 42);
    shell.emit('pack-progress', { stage: 'download', current: 0, total: 2, message: 'Preparing downloads' });
    flushSync();
    expect(texts('log-line')).toEqual(['same', 'same', '[download] 0/2 Preparing downloads']);
    unmount(app);
    app = null;
    // The launch goes on: its events are still heard, for the screen that opens next.
    expect(shell.listening('pack-progress')).toBe(false);
    expect(shell.listening('launch-log')).toBe(true);
  });

  it('a pack game started before the screen opened reads Running with its log, and Play once it ends', async () => {
    const shell = await open({ pack_instances: [instance('a'), instance('b')], launch_instance: null });
    await click('instance-play', 1);
    shell.emit('launch-log', { line: 'b started', gameDir: '/i/b' });
    flushSync();
    // Another screen opens meanwhile; the game goes on.
    unmount(app);
    app = null;
    target.remove();
    target = document.createElement('div');
    document.body.append(target);
    app = mount(Modpacks, { target });
    await settle();
    expect(all('instance-play').map((b) => b.textContent.trim())).toEqual(['Play', 'Running']);
    expect(texts('log-line')).toEqual(['b started']);
    shell.emit('launch-log', { line: 'b later', gameDir: '/i/b' });
    shell.emit('launch-close', { code: 0, gameDir: '/i/b' });
    flushSync();
    expect(texts('log-line')).toEqual(['b started', 'b later', 'Minecraft exited (code 0)']);
    expect(all('instance-play').map((b) => b.textContent.trim())).toEqual(['Play', 'Play']);
  });

  it('servers are listed only when not loaded and both settings and a session are there', async () => {
    const servers = [
      { id: 'own', name: 'Own', manifestUrl: MANIFEST, isOwner: true, isAdmin: false, isManual: false },
      { id: 'man', name: 'Manual', manifestUrl: 'x', isOwner: true, isAdmin: false, isManual: true },
      { id: 'other', name: 'Other', manifestUrl: 'y', isOwner: false, isAdmin: false, isManual: false },
    ];
    let shell = await open({ list_servers: { servers } });
    expect(shell.names()).not.toContain('list_servers');
    unmount(app);
    target.remove();
    settings.set(defaultSettings());
    session.set(player());
    await open({ list_servers: { servers } });
    expect(get(adminServers).map((e) => [e.listing.id, e.whitelist_count])).toEqual([['own', 0]]);
    expect(get(adminServersLoaded)).toBe(true);
    unmount(app);
    target.remove();
    shell = await open({ list_servers: { servers } });
    expect(shell.names()).not.toContain('list_servers');
  });
});

describe('modpacks: search', () => {
  it('blank query, hits, versions with the catalogue key, CurseForge without key', async () => {
    const shell = await open({
      pack_search: (a) =>
        a.source === 'curseforge'
          ? Promise.reject('CurseForge API key missing — add it in Settings')
          : [hit(), hit({ source: 'curseForge', id: 'cf1', iconUrl: null })],
      pack_versions: [version],
    });
    const input = q('search-query');
    input.value = '   ';
    input.dispatchEvent(new Event('input'));
    await click('search');
    expect(shell.names()).not.toContain('pack_search');
    input.value = ' hit ';
    input.dispatchEvent(new Event('input'));
    await click('search');
    expect(shell.calls.find((c) => c.name === 'pack_search').args).toEqual({ source: 'modrinth', query: 'hit' });
    expect(texts('hit-meta')).toEqual(['by ann · 1234567 downloads', 'by ann · 1234567 downloads']);
    await click('hit', 1);
    expect(shell.calls.find((c) => c.name === 'pack_versions').args).toEqual({
      source: 'curseforge',
      projectId: 'cf1',
      mcVersion: null,
    });
    expect(texts('version-meta')).toEqual(['release · 1.20.1 · fabric']);
    const chip = q('source-curseforge');
    expect(chip.title).toBe('Needs an API key — add it in Settings');
    expect(q('key-off')).not.toBeNull();
    await click('source-curseforge');
    await click('search');
    expect(q('modpacks-error').textContent).toBe('Search: CurseForge API key missing — add it in Settings');
    expect(q('versions')).toBeNull();
    expect(q('hits')).toBeNull();
  });

  it('a catalogue pick fills an empty name and a missing icon, and the install keeps them', async () => {
    const shell = await open({
      pack_search: [hit()],
      pack_versions: [version],
      pack_open_remote: pack({}, { name: '', iconUrl: '' }),
      pack_install_client: (a) => instance('x', { name: a.pack.meta.name }),
    });
    const input = q('search-query');
    input.value = 'hit';
    input.dispatchEvent(new Event('input'));
    await click('search');
    await click('hit');
    await click('version-select');
    expect(shell.calls.find((c) => c.name === 'pack_open_remote').args).toEqual({
      source: 'modrinth',
      projectId: 'proj',
      fileRef: version.fileRef,
      fileName: 'v1',
      isServerPack: true,
    });
    expect(q('wizard-title').textContent).toContain('Hit Pack');
    await click('wizard-continue');
    const sent = shell.calls.find((c) => c.name === 'pack_install_client').args.pack.meta;
    expect([sent.name, sent.iconUrl]).toEqual(['Hit Pack', 'https://img.test/i.png']);
    expect(q('wizard-result').textContent).toBe('Installed instance "Hit Pack" (2 mods)');
  });
});

describe('modpacks: wizard', () => {
  it('target servers listed under one id by two directories both get a chip', async () => {
    session.set(player());
    adminServers.set([
      { listing: { id: 's1', name: 'Survival', manifestUrl: MANIFEST }, whitelist_count: 0 },
      { listing: { id: 's1', name: 'Creative', manifestUrl: 'https://other.test/s1/manifest' }, whitelist_count: 0 },
    ]);
    await importPack(await open());
    await click('target-server');
    expect(texts('wizard-server')).toEqual(['Survival', 'Creative']);
    await click('wizard-server', 1);
    expect(all('wizard-server').map((e) => e.classList.contains('on'))).toEqual([false, true]);
  });

  it('summary, scan and review, deploy with "both" after a failed install', async () => {
    const verdicts = [
      { file: 'mods/a.jar', modName: '', verdict: 'unknown', reasons: [] },
      { file: 'mods/b.jar', modName: 'B', verdict: 'both', reasons: ['declared by the pack'] },
      { file: 'mods/c.jar', modName: 'C', verdict: 'unknown', reasons: [] },
      { file: 'mods/d.jar', modName: 'D', verdict: 'client', reasons: [] },
      { file: 'mods/e.jar', modName: 'E', verdict: 'unknown', reasons: [] },
    ];
    session.set(player());
    adminServers.set([{ listing: { id: 's1', name: 'Survival', manifestUrl: MANIFEST }, whitelist_count: 0 }]);
    const shell = await importPack(
      await open({
        pack_scan_server: verdicts,
        pack_install_client: { reject: 'disk full' },
        pack_deploy_server: report(),
      }),
    );
    expect(q('wizard-files').textContent).toBe('2 files · with overrides');
    expect(q('wizard-pack').textContent).toBe('modrinth · MC 1.20.1 · fabric 0.15.0');
    await click('target-both');
    expect(q('wizard-continue').disabled).toBe(true);
    await click('wizard-server');
    expect(q('wizard-continue').disabled).toBe(false);
    await click('wizard-continue');
    expect(q('review-label').textContent).toBe('Server deploy review — 5 mods');
    expect(q('include-unknown').textContent.trim()).toBe('Include 3 unverified mods on the server (may crash)');
    expect([texts('verdict-name')[0], texts('verdict-file')[0]]).toEqual(['mods/a.jar', 'mods/a.jar']);
    expect(texts('verdict-reason')).toEqual(['declared by the pack']);
    q('include-unknown').querySelector('input').click();
    await click('wizard-deploy');
    expect(shell.calls.find((c) => c.name === 'pack_deploy_server').args).toMatchObject({
      manifestUrl: MANIFEST,
      accessToken: 'tok',
      includeUnknown: true,
    });
    expect(q('wizard-result').textContent).toBe(
      'Install failed: Something went wrong. The details below say what the launcher was told.\nDeployed: 5 mods (4 both / 0 server / 1 client-only), 2 configs, 2 skipped',
    );
    expect(shell.names().filter((n) => n === 'pack_instances')).toHaveLength(2);
  });

  it('no unknown verdict shows no checkbox; a failed scan stays on the summary', async () => {
    session.set(player());
    preselectedDeployServer.set(MANIFEST);
    let scans = 0;
    await importPack(
      await open({
        pack_scan_server: () =>
          ++scans === 1
            ? Promise.reject('download failed')
            : [{ file: 'mods/a.jar', modName: 'A', verdict: 'both', reasons: [] }],
      }),
    );
    await click('wizard-continue');
    expect(q('modpacks-error').textContent).toBe('Scan: download failed');
    expect(q('wizard-continue')).not.toBeNull();
    await click('wizard-continue');
    expect(q('review-label')).not.toBeNull();
    expect(q('include-unknown')).toBeNull();
  });

  it('preselected server: this wizard starts on "server" with Continue enabled, the next on "local"', async () => {
    preselectedDeployServer.set('https://elsewhere.test/servers/z/manifest');
    await importPack(await open());
    expect(q('target-server').classList.contains('on')).toBe(true);
    expect(q('wizard-continue').disabled).toBe(false);
    expect(get(preselectedDeployServer)).toBeNull();
    await click('wizard-cancel');
    await click('import-pack');
    expect(q('target-local').classList.contains('on')).toBe(true);
  });

  it('Escape and the backdrop close only while idle; the close button always; the log then moves to the card', async () => {
    const install = deferred();
    const shell = await importPack(await open({ pack_install_client: () => install.promise }));
    shell.emit('pack-progress', { stage: 'download', current: 1, total: 3, message: 'first' });
    await click('wizard-continue');
    const escape = () =>
      q('wizard')
        .querySelector('[role="dialog"]')
        .dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    escape();
    q('wizard').click();
    flushSync();
    expect(q('wizard-working')).not.toBeNull();
    expect(q('wizard-progress').textContent).toBe('download — 1/3 first');
    expect(q('wizard-bar').style.width).toBe('33%');
    shell.emit('pack-progress', { stage: 'download', current: 2, total: 3, message: 'Downloading' });
    await click('wizard-close');
    expect(q('wizard')).toBeNull();
    expect(texts('log-line')).toEqual(['[download] 1/3 first', '[download] 2/3 Downloading']);
    install.resolve(instance('x'));
    await settle();
    expect(q('wizard')).toBeNull();
    expect(shell.names().filter((n) => n === 'pack_instances')).toHaveLength(2);
    await click('import-pack');
    escape();
    flushSync();
    expect(q('wizard')).toBeNull();
  });

  it('a second run shows the previous last progress until a new payload arrives', async () => {
    const shell = await importPack(await open({ pack_install_client: instance('x') }));
    shell.emit('pack-progress', { stage: 'done', current: 2, total: 2, message: 'Installed' });
    await click('wizard-continue');
    await click('wizard-done');
    await click('import-pack');
    await click('wizard-continue');
    expect(q('wizard-progress').textContent).toBe('done — 2/2 Installed');
    expect(all('wizard-log')[0].children).toHaveLength(0);
  });
});
