// The world of the window tests for keyboard and screen-reader users: the
// loopback services with 500 servers (one in Arabic, one with a long word,
// one whose manifest fails, a saved one), openbox for maximize, and the real
// window signed in, shared by the tests of one file. Each window_access_*
// file runs in a session of its own (tests/env/gui-session), so the files
// run side by side. The helpers read the world's window.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { startPageFakes } from './harness.mjs';
import { startWindow, startWindowManager } from './window_harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const session = { access_token: 'e2e-token', refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };
export const ARABIC_DESCRIPTION = 'خادم للبقاء والإبداع مع أصدقاء من كل مكان، مفتوح طوال اليوم';
export const LONG_WORD = `https://example.net/${'a'.repeat(110)}`;
export const COUNT = 500;
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function listing(id, name, description, files) {
  return { id, name, description, bannerUrl: null, tags: ['survival'], minecraftVersion: '1.20.1', loader: 'forge',
    manifestUrl: `${files}/servers/${id}/manifest`, visibility: 'public', isOwner: true, isAdmin: false, isManual: false };
}

// Debian's Python, which holds python3-pyatspi.
export const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
// The controls of the window's accessibility tree, read by atspi_controls.py.
export function controls(pid) {
  const run = spawnSync(PYTHON, [path.join(here, 'atspi_controls.py'), String(pid)], { encoding: 'utf8', timeout: 60000 });
  if (run.status !== 0) throw new Error(`atspi_controls.py: ${run.stderr}`);
  return JSON.parse(run.stdout);
}
// A name a screen reader cannot say: empty, or an icon font's private-use glyph.
export const unsayable = (name) => name.trim() === '' || /[\ue000-\uf8ff]/u.test(name);

// Whether the focused element shows the focus ring, on itself or on the box
// that draws it for it (a row, the search field, a switch's track).
export const RING = `const el = document.activeElement;
  const ringed = (e) => e && getComputedStyle(e).outlineStyle !== 'none' && parseFloat(getComputedStyle(e).outlineWidth) >= 2;
  const drawn = [el, el.closest('.server-row'), el.closest('.search'), el.closest('.toggle')?.querySelector('.track'),
    el.closest('.editor')];
  return { ok: drawn.some(ringed), what: (el.getAttribute('data-testid') || el.className || el.tagName) + '' };`;

export let fakes, settings, wm, win;
export const endpoints = () => ({ primaryDirectory: fakes.base('dir'), extraCaPem: fakes.caPem });

// Sets the world up before the file's tests and ends it after them. With
// `filled`, the tests start once every server's live state has filled.
export function accessWorld({ filled = false } = {}) {
  before(async () => {
    fakes = await startPageFakes({ dir: 'https', files: 'https', game: 'game' });
    const files = fakes.base('files');
    const servers = [listing('arabic', 'Arabic', ARABIC_DESCRIPTION, files), listing('long', 'Long', LONG_WORD, files),
      listing('down', 'Down', 'Its manifest fails', files)];
    for (let i = 0, more = COUNT - servers.length - 1; i < more; i++) servers.push(listing(`s${i}`, `Server ${i}`, `About ${i}`, files));
    const manifest = (id) => ({ id, name: id, description: null, address: '127.0.0.1', port: fakes.ports.game, icon: null,
      banner: null, manifestVersion: 1, minecraft: { version: '1.20.1', loader: { type: 'forge', version: '47.2.0' } }, files: [] });
    for (const s of servers) {
      if (s.id === 'down') fakes.route('files', 'GET', '/servers/down/manifest', { status: 503, body: 'down' });
      else fakes.route('files', 'GET', `/servers/${s.id}/manifest`, { json: manifest(s.id) });
    }
    fakes.send({ fake: 'game', game: { status: { version: { name: '1.20.1', protocol: 763 }, players: { max: 20, online: 3 },
      description: 'A game' } } });
    const mine = { ...listing('mine', 'Mine', 'My own', files), isManual: true, isOwner: false, sourceDirectory: null };
    fakes.route('files', 'GET', '/servers/mine/manifest', { json: manifest('mine') });
    fakes.route('dir', 'POST', '/auth/session', { json: { token: 'vq_e2e' } });
    fakes.route('dir', 'GET', '/servers', { json: { servers } });
    fakes.route('dir', 'GET', '/hosts', { json: { hosts: [files] } });
    fakes.route('dir', 'GET', '/servers/arabic/whitelist', { json: { players: [] } });
    fakes.route('dir', 'GET', '/servers/arabic/admins', { json: { admins: [], owner_uuid: session.uuid, owner_username: 'Steve' } });
    fakes.route('files', 'GET', '/admin/servers/arabic/fs', { json: { entries: [
      { name: 'mods', dir: true, size: 0, mtime: '2026-12-01T10:00:00Z' },
      { name: `world-${'long-name-'.repeat(12)}`, dir: true, size: 0, mtime: '2026-12-01T10:00:00Z' },
      { name: 'server.properties', dir: false, size: 1536, mtime: '2026-12-01T10:00:00Z' },
    ] } });
    await fakes.settle();
    settings = {
      directory_url: fakes.base('dir'), game_dir: '/tmp/game', memory_min_mb: 1024, memory_max_mb: 4096,
      width: 1280, height: 720, fullscreen: false, java_path: null, jvm_args: '', close_on_launch: false,
      last_played_server_id: null, accent: null, theme_pack: null, extra_directory_urls: [],
      manual_servers: [mine],
    };
    wm = await startWindowManager();
    win = await startWindow({ settings, endpoints: endpoints(), size: [1100, 700] });
    await win.eval(`await __SHELL__.invoke('set_session', { session: ${JSON.stringify(session)} });
      window.beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
    await win.until(`return !window.beforeReload && !!document.querySelector('.side') &&
      !document.documentElement.classList.contains('fonts-pending');`);
    if (filled) {
      await win.until(`return document.querySelectorAll('[data-testid="row-join"]:not([disabled])').length >= ${COUNT - 1};`, 120000);
    }
  });

  after(async () => {
    await win?.stop();
    if (wm && wm.exitCode === null) {
      const exited = new Promise((resolve) => wm.once('exit', resolve));
      wm.kill('SIGTERM');
      await exited;
    }
    await fakes?.stop();
  });
}

export const go = (route) => win.eval(`history.pushState(null, '', ${JSON.stringify(route)});
  dispatchEvent(new PopStateEvent('popstate')); return true;`);
export const rect = (sel) => win.eval(`const r = document.querySelector(${JSON.stringify(sel)}).getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height };`);
export const at = async (x, y) => win.input({ move: [Math.round(x), Math.round(y)] });
export const doubleClickOn = async (sel) => {
  const r = await rect(sel);
  await at(r.x + r.w / 2, r.y + r.h / 2);
  await win.input({ clicks: 2 });
  await sleep(300);
};
export const tooltip = async () => (await win.input({ tooltip: true })).tooltip;
// Whether the toolkit's tooltip on screen reads `want` (null: none) within `ms`.
export const tipOf = async (want, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const tip = await tooltip();
    if ((tip?.text ?? null) === want) return true;
    if (Date.now() > end) return false;
    await sleep(100);
  }
};
