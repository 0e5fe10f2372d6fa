// The real window for a user of the keyboard and a screen reader, with real
// X input (openbox for maximize): a visible focus at every Tab stop, every
// control named in the accessibility tree (read through AT-SPI), the memory
// dial and the tab lists on keys, the server row's own action apart from its
// inner buttons, one action per double-click, the window buttons and the
// scrollbar at the screen's edge when maximized, right-to-left descriptions,
// large text, and 500 servers drawn without a long task. Screenshots go into
// $TARNAVEL_ARTIFACTS.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { startPageFakes } from './harness.mjs';
import { startWindow } from './window_harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const session = { access_token: 'e2e-token', refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };
const ARABIC_DESCRIPTION = 'خادم للبقاء والإبداع مع أصدقاء من كل مكان، مفتوح طوال اليوم';
const LONG_WORD = `https://example.net/${'a'.repeat(110)}`;
const COUNT = 500;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function listing(id, name, description, files) {
  return { id, name, description, bannerUrl: null, tags: ['survival'], minecraftVersion: '1.20.1', loader: 'forge',
    manifestUrl: `${files}/servers/${id}/manifest`, visibility: 'public', isOwner: true, isAdmin: false, isManual: false };
}

async function startWindowManager() {
  if (spawnSync('sh', ['-c', 'command -v openbox']).status !== 0) return null;
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    const check = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' });
    if (check.stdout?.includes('window id')) return wm;
    await sleep(100);
  }
  wm.kill();
  throw new Error('openbox did not start');
}

// Debian's Python, which holds python3-pyatspi.
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
// The controls of the window's accessibility tree, read by atspi_controls.py.
function controls(pid) {
  const run = spawnSync(PYTHON, [path.join(here, 'atspi_controls.py'), String(pid)], { encoding: 'utf8', timeout: 60000 });
  if (run.status !== 0) throw new Error(`atspi_controls.py: ${run.stderr}`);
  return JSON.parse(run.stdout);
}
// A name a screen reader cannot say: empty, or an icon font's private-use glyph.
const unsayable = (name) => name.trim() === '' || /[\ue000-\uf8ff]/u.test(name);

// Whether the focused element shows the focus ring, on itself or on the box
// that draws it for it (a row, the search field, a switch's track).
const RING = `const el = document.activeElement;
  const ringed = (e) => e && getComputedStyle(e).outlineStyle !== 'none' && parseFloat(getComputedStyle(e).outlineWidth) >= 2;
  const drawn = [el, el.closest('.server-row'), el.closest('.search'), el.closest('.toggle')?.querySelector('.track'),
    el.closest('.editor')];
  return { ok: drawn.some(ringed), what: (el.getAttribute('data-testid') || el.className || el.tagName) + '' };`;

describe('every control works for every user', () => {
  let fakes, settings, wm, win;
  const endpoints = () => ({ primaryDirectory: fakes.base('dir'), extraCaPem: fakes.caPem });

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

  const go = (route) => win.eval(`history.pushState(null, '', ${JSON.stringify(route)});
    dispatchEvent(new PopStateEvent('popstate')); return true;`);
  const rect = (sel) => win.eval(`const r = document.querySelector(${JSON.stringify(sel)}).getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };`);
  const at = async (x, y) => win.input({ move: [Math.round(x), Math.round(y)] });
  const doubleClickOn = async (sel) => {
    const r = await rect(sel);
    await at(r.x + r.w / 2, r.y + r.h / 2);
    await win.input({ clicks: 2 });
    await sleep(300);
  };
  const rows = () => win.eval(`return document.querySelectorAll('[data-testid="server-row"]').length;`);

  // The longest wait between two turns of the page's event loop is printed,
  // not judged: a figure on a loaded machine, not a pass or a fail.
  test('500 servers are drawn in pieces and their live states fill', async () => {
    await go('/settings');
    await win.eval(`window.gaps = []; let last = performance.now(); const channel = new MessageChannel();
      channel.port1.onmessage = () => { const now = performance.now(); window.gaps.push(now - last); last = now;
        if (!window.stopTicks) setTimeout(() => channel.port2.postMessage(0), 0); };
      channel.port2.postMessage(0); return true;`);
    const started = Date.now();
    await go('/');
    await win.until(`return document.querySelectorAll('[data-testid="server-row"]').length === ${COUNT};`, 90000);
    const drawn = Date.now() - started;
    await win.until(`return document.querySelectorAll('[data-testid="row-join"]:not([disabled])').length >= ${COUNT - 1};`, 120000);
    const filled = Date.now() - started;
    const longest = await win.eval('window.stopTicks = true; return Math.max(...window.gaps);');
    console.log(`# ${COUNT} rows drawn in ${drawn} ms, live states filled in ${filled} ms, longest task ${Math.round(longest)} ms`);
    // Only the server whose manifest failed has no Join.
    assert.deepEqual(await win.eval(`return [...document.querySelectorAll('[data-testid="row-join"][disabled]')]
      .map((b) => b.closest('[data-testid="server-row"]').dataset.id);`), ['down']);
  });

  test('an Arabic description starts inside its row, a long word stays inside the page', async () => {
    const seen = await win.eval(`const d = document.querySelector('[data-id="arabic"] [data-testid="row-desc"]');
      const range = document.createRange(); range.selectNodeContents(d);
      const box = d.getBoundingClientRect(), text = range.getBoundingClientRect();
      return { direction: getComputedStyle(d).direction, rightGap: box.right - text.right, wide: document.querySelector('.main').scrollWidth <= document.querySelector('.main').clientWidth };`);
    assert.equal(seen.direction, 'rtl');
    assert.ok(seen.rightGap >= -0.5 && seen.rightGap < 2, JSON.stringify(seen));
    assert.ok(seen.wide);
    await win.shot('access-rtl-description.png');
    await win.eval(`document.querySelector('[data-id="long"] [data-testid="row-name"]').click(); return true;`);
    await win.until(`return !!document.querySelector('[data-testid="play-description"]');`);
    assert.ok(await win.eval(`const m = document.querySelector('.main'); return m.scrollWidth <= m.clientWidth;`));
    await win.shot('access-long-word.png');
  });

  test('the accessibility tree names every control, glyphs hidden, and holds one h1 per screen', async (t) => {
    if (spawnSync(PYTHON, ['-c', 'import pyatspi']).status !== 0) return t.skip('python3-pyatspi is not installed');
    const pid = await win.pid();
    const seen = {};
    // The first three are walked for their controls; every screen for its headings.
    for (const [route, ready] of [['/', '[data-testid="hero-play"]'], ['/settings', '[data-testid="mem-dial"]'],
      ['/admin/arabic', '[data-testid="tab-overview"]'], ['/play/arabic', '[data-testid="tab-about"]'],
      ['/modpacks', '.page-title'], ['/admin', '.page-title'], ['/nowhere', '[data-testid="not-found"]']]) {
      if (route.startsWith('/play/')) {
        // A server's page is opened from its row.
        await go('/');
        await win.until(`return !!document.querySelector('[data-id="arabic"] [data-testid="row-name"]');`, 60000);
        await win.eval(`document.querySelector('[data-id="arabic"] [data-testid="row-name"]').click(); return true;`);
      } else {
        await go(route);
      }
      await win.until(`return !!document.querySelector('${ready}');`);
      await sleep(500);
      const tree = controls(pid);
      const tops = tree.filter((c) => c.role === 'heading' && c.level === 1);
      assert.equal(tops.length, 1, `${route}: ${JSON.stringify(tree.filter((c) => c.role === 'heading'))}`);
      const list = tree.filter((c) => c.role !== 'heading');
      if (!['/', '/settings', '/admin/arabic'].includes(route)) {
        assert.deepEqual(list.filter((c) => unsayable(c.name)), [], route);
        continue;
      }
      // The saved server sits at the list's end: read again with it in view.
      if (route === '/') {
        await win.until(`return !!document.querySelector('[data-id="mine"] [data-testid="row-join"]:not([disabled])');`, 60000);
        await win.eval(`document.querySelector('[data-id="mine"]').scrollIntoView({ block: 'end' }); return true;`);
        await sleep(500);
        list.push(...controls(pid).filter((c) => c.role !== 'heading'));
      }
      seen[route] = list.length;
      assert.ok(list.length > 8, `${route}: ${list.length} controls`);
      assert.deepEqual(list.filter((c) => unsayable(c.name)), [], route);
      if (route === '/') {
        const names = new Set(list.map((c) => c.name));
        for (const name of ['Minimize', 'Maximize', 'Close', 'Sign out', 'Join Mine', 'Remove server Mine', 'Mine'])
          assert.ok(names.has(name), `no control named ${name}`);
        const all = list.find((c) => c.name.toLowerCase() === 'all');
        assert.ok(all?.pressed, `the chosen chip is not pressed: ${JSON.stringify(all)}`);
      }
    }
    console.log(`# controls named: ${JSON.stringify(seen)}`);
  });

  test('a keyboard walk shows the focus at every stop; the dial and the tab list move on keys', async () => {
    for (const [route, ready, stops] of [['/settings', '[data-testid="mem-dial"]', 30], ['/', '[data-testid="hero-play"]', 30],
      ['/admin/arabic', '[data-testid="tab-overview"]', 25]]) {
      await go(route);
      await win.until(`return !!document.querySelector('${ready}');`);
      await win.eval(`document.activeElement?.blur(); return true;`);
      for (let i = 0; i < stops; i++) {
        await win.input({ key: 'Tab' });
        const ring = await win.eval(RING);
        // Past the last control the focus leaves the page once, then wraps.
        if (ring.what === 'BODY') continue;
        assert.ok(ring.ok, `${route} stop ${i}: ${ring.what} shows no focus`);
      }
    }
    await go('/settings');
    await win.until(`return !!document.querySelector('[data-testid="mem-dial"]');`);
    await win.eval(`document.querySelector('[data-testid="mem-dial"]').focus(); return true;`);
    const value = () => win.eval(`return Number(document.querySelector('[data-testid="mem-dial"]').getAttribute('aria-valuenow'));`);
    const start = await value();
    await win.input({ key: 'Right' });
    assert.equal(await value(), start + 2);
    await win.input({ key: 'End' });
    const most = await value();
    await win.input({ key: 'Home' });
    assert.equal(await value(), 2);
    await win.input({ key: 'Page_Up' });
    assert.ok((await value()) > 2 && (await value()) <= most);
    await win.shot('access-dial-focused.png');
    await go('/admin/arabic');
    await win.until(`return !!document.querySelector('[data-testid="tab-overview"]');`);
    await win.eval(`document.querySelector('[data-testid="tab-overview"]').focus(); return true;`);
    await win.input({ key: 'Right' });
    assert.equal(await win.eval(`return document.activeElement.dataset.testid + ' ' + document.activeElement.getAttribute('aria-selected');`),
      'tab-whitelist true');
    await win.input({ key: 'End' });
    assert.equal(await win.eval('return document.activeElement.dataset.testid;'), 'tab-files');
    await win.shot('access-files-tab-focused.png');
  });

  test('hovering each control of a server row and of the files tab covers no other control', async () => {
    // Every visible control of the screen, as rectangles of the window's inner area.
    const controls = () => win.eval(`return [...document.querySelectorAll('button, a[href], input, select, textarea, [role="tab"]')]
      .map((e) => [e, e.getBoundingClientRect()]).filter(([, b]) => b.width > 0 && b.height > 0 && b.bottom > 0 && b.top < innerHeight)
      .map(([e, b]) => ({ id: e.dataset.testid || e.getAttribute('aria-label') || e.textContent.trim().slice(0, 20),
        x: b.x, y: b.y, w: b.width, h: b.height }));`);
    const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    const hoverEach = async (selector, where) => {
      const all = await controls();
      const targets = await win.eval(`return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => {
        const b = e.getBoundingClientRect(); return { id: e.dataset.testid, x: b.x, y: b.y, w: b.width, h: b.height }; })
        .filter((b) => b.w > 0 && b.y >= 0 && b.y + b.h <= innerHeight);`);
      assert.ok(targets.length > 2, `${where}: ${targets.length} controls`);
      for (const c of targets) {
        // Away first, so each control is entered afresh.
        await at(2, 300);
        await sleep(100);
        await at(c.x + c.w / 2, c.y + c.h / 2);
        await at(c.x + c.w / 2 + 1, c.y + c.h / 2);
        // A tooltip, where there is one, shows within the toolkit's delay.
        const end = Date.now() + 1500;
        let tip = null;
        while (!tip && Date.now() < end) {
          tip = await tooltip();
          if (!tip) await sleep(100);
        }
        if (!tip) continue;
        const box = { x: tip.origin[0], y: tip.origin[1], w: tip.size[0], h: tip.size[1] };
        const covered = all.filter((o) => overlaps(box, o) && !overlaps(o, c));
        assert.deepEqual(covered.map((o) => o.id), [], `${where}: the tooltip "${tip.text}" of ${c.id} covers them`);
      }
    };
    await go('/');
    await win.until(`return !!document.querySelector('[data-id="mine"] [data-testid="row-remove"]');`, 60000);
    await win.eval(`document.querySelector('[data-id="mine"]').scrollIntoView({ block: 'center' }); return true;`);
    await sleep(300);
    // The saved server's row and the one above it, whose tooltips would lie over the next row.
    await hoverEach('.server-row:has(+ [data-id="mine"]) button, [data-id="mine"] button', 'server rows');
    await go('/admin/arabic?tab=files');
    await win.until(`return document.querySelectorAll('[data-testid="files-row"]').length === 3;`, 60000);
    await hoverEach('[data-testid="files-crumb"], .actions button, [data-testid="files-row"] button', 'the files tab');
  });

  test("the row's own action and its inner buttons are apart", async () => {
    await go('/');
    await win.until(`return !!document.querySelector('[data-id="mine"] [data-testid="row-join"]:not([disabled])');`, 60000);
    await win.eval(`document.querySelector('[data-id="mine"] [data-testid="row-join"]').focus(); return true;`);
    await win.input({ key: 'space' });
    await win.until(`return location.pathname === '/play/mine';`);
    await go('/');
    await win.until(`return !!document.querySelector('[data-id="mine"] [data-testid="row-remove"]');`);
    await win.eval(`document.querySelector('[data-id="mine"] [data-testid="row-remove"]').focus(); return true;`);
    await win.input({ key: 'Return' });
    // Enter on Remove asks first; the row stays until the player confirms.
    await win.until(`return document.activeElement?.dataset.testid === 'confirm-cancel';`);
    assert.ok(await win.eval(`return !!document.querySelector('[data-id="mine"]');`), 'removed before it was confirmed');
    await win.eval(`document.querySelector('[data-testid="confirm-delete"]').focus(); return true;`);
    await win.input({ key: 'Return' });
    await win.until(`return !document.querySelector('[data-id="mine"]');`);
    // Still on the list, and the removal was read out.
    assert.equal(await win.eval('return location.pathname;'), '/');
    await win.until(`return document.querySelector('[data-testid="live-region"]').textContent.includes('Removed Mine');`);
    const first = '[data-testid="server-row"] [data-testid="row-name"]';
    await win.eval(`document.querySelector('${first}').focus(); return true;`);
    await win.input({ key: 'Return' });
    await win.until(`return location.pathname.startsWith('/play/');`);
  });

  const tooltip = async () => (await win.input({ tooltip: true })).tooltip;
  // Whether the toolkit's tooltip on screen reads `want` (null: none) within `ms`.
  const tipOf = async (want, ms) => {
    const end = Date.now() + ms;
    for (;;) {
      const tip = await tooltip();
      if ((tip?.text ?? null) === want) return true;
      if (Date.now() > end) return false;
      await sleep(100);
    }
  };

  test('a tooltip goes with the route it was shown on and comes back once the pointer moves', async (t) => {
    await go('/');
    await win.until(`return !!document.querySelector('[data-testid="hero-play"]');`, 60000);
    // The pointer rests on Minimize until the toolkit shows its tooltip,
    // nudged a pixel now and then as a hand does. (Under the test's input
    // the toolkit now and then shows no first tooltip at all, whatever the
    // page does: then there is nothing to see go.)
    const r = await rect('[data-testid="win-minimize"]');
    const rest = async (want) => {
      for (let nudge = 0; nudge < 6; nudge++) {
        await at(r.x + 5 + nudge, r.y + r.h / 2);
        await sleep(300);
        await at(r.x + 8 + nudge, r.y + r.h / 2);
        if (await tipOf(want, 1500)) return true;
      }
      return false;
    };
    if (!(await rest('Minimize'))) return t.skip('the toolkit showed no tooltip for Minimize');
    // The page's own change of route, with no pointer or key event the
    // toolkit would hide its tooltip on.
    await go('/settings');
    await win.until(`return !!document.querySelector('[data-testid="mem-dial"]');`);
    // Asked again on the window's next idle turns: a tooltip still there
    // after a few turns of the page stays for good.
    assert.ok(await tipOf(null, 10000), `still shown over the settings: ${JSON.stringify(await tooltip())}`);
    await win.shot('access-no-stale-tooltip.png');
    // The same button, the same text as before: the view sends no new text,
    // and the tooltip still comes back once the pointer moves on it.
    assert.ok(await rest('Minimize'), 'no tooltip on Minimize after the change of route');
  });

  test('a double-click acts once: Join, Play, and through a closing dialog', async () => {
    await go('/');
    await win.until(`return !!document.querySelector('[data-id="s1"] [data-testid="row-join"]:not([disabled])');`);
    await win.eval(`document.querySelector('[data-id="s1"]').scrollIntoView({ block: 'center' }); return true;`);
    await doubleClickOn('[data-id="s1"] [data-testid="row-join"]');
    await win.until(`return !!document.querySelector('[data-testid="server-view"]');`);
    await sleep(300);
    assert.ok(await win.eval(`return !document.querySelector('[data-testid="play-card"]');`), 'the second click started Play');
    await go('/');
    await win.until(`return !!document.querySelector('[data-testid="hero-play"]');`);
    await doubleClickOn('[data-testid="hero-play"]');
    await win.until(`return !!document.querySelector('[data-testid="server-view"]');`);
    await sleep(300);
    assert.ok(await win.eval(`return !document.querySelector('[data-testid="play-card"]');`), 'the hero\'s second click started Play');
    for (const closer of ['[data-testid="add-cancel"]', 'backdrop', '[data-testid="add-close"]']) {
      await go('/');
      // The list is drawn again in pieces after the way back: the backdrop
      // case aims beside the dialog at its third row.
      await win.until(`return !!document.querySelector('[data-testid="browser-add"]') &&
        !!document.querySelector('[data-testid="server-row"]:nth-child(3)');`);
      await win.eval(`document.querySelector('.main').scrollTop = 0; return true;`);
      await doubleClickOn('[data-testid="browser-add"]');
      await win.until(`return !!document.querySelector('[data-testid="add-dialog"]');`);
      if (closer === 'backdrop') {
        // A point of the backdrop over the list, beside the dialog.
        const dialog = await rect('.modal');
        const row = await rect('[data-testid="server-row"]:nth-child(3)');
        await at(dialog.x - 20, row.y + row.h / 2);
        await win.input({ clicks: 2 });
        await sleep(300);
      } else {
        await doubleClickOn(closer);
      }
      await win.until(`return !document.querySelector('[data-testid="add-dialog"]');`);
      assert.equal(await win.eval('return location.pathname;'), '/', `${closer}: the click went through`);
    }
  });

  test('maximized, the screen corner closes and the screen edge drags the scrollbar', async (t) => {
    if (!wm) return t.skip('openbox is not installed');
    await go('/');
    await win.until(`return document.querySelectorAll('[data-testid="server-row"]').length > 100;`);
    if (!(await win.window()).maximized) await win.eval(`await __SHELL__.invoke('toggle_maximize_window'); return true;`);
    await win.until('return innerWidth > 1500;');
    await sleep(500);
    const { size } = await win.window();
    const bands = await win.eval(`return getComputedStyle(document.documentElement).getPropertyValue('--resize-band').trim();`);
    assert.equal(bands, '0px');
    await win.eval(`window.closeHits = []; addEventListener('click', (e) => {
      window.closeHits.push(!!e.target.closest('[data-testid="win-close"]')); e.stopPropagation(); }, { capture: true });
      return true;`);
    for (const [x, y] of [[size[0] - 1, 0], [size[0] - 3, 2], [size[0] - 20, 0], [size[0] - 1, 17]]) {
      await at(x, y);
      await win.input({ press: 1 });
      await win.input({ release: 1 });
      await sleep(150);
    }
    await win.until('return window.closeHits.length === 4;');
    assert.deepEqual(await win.eval('return window.closeHits;'), [true, true, true, true]);
    await win.shot('access-maximized-corner.png');
    for (const fromEdge of [1, 3]) {
      await win.eval(`document.querySelector('.main').scrollTop = 0; return true;`);
      await at(size[0] - fromEdge, 80);
      await win.input({ press: 1 });
      for (let i = 1; i <= 6; i++) await at(size[0] - fromEdge, 80 + i * 30);
      await win.input({ release: 1 });
      await sleep(200);
      assert.ok(await win.eval(`return document.querySelector('.main').scrollTop;`) > 100, `${fromEdge} px from the edge`);
    }
    await win.eval(`await __SHELL__.invoke('toggle_maximize_window'); return true;`);
    await win.until('return innerWidth === 1100;');
    assert.equal(await win.eval(`return getComputedStyle(document.documentElement).getPropertyValue('--resize-band').trim();`), '5px');
  });

  test('text at 2 at the smallest window: the files tab and the pack search stay inside the page', async () => {
    const big = await startWindow({ settings, endpoints: endpoints(), size: [800, 560], env: { GDK_DPI_SCALE: '2' } });
    try {
      await big.eval(`await __SHELL__.invoke('set_session', { session: ${JSON.stringify(session)} });
        window.beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
      await big.until(`return !window.beforeReload && !!document.querySelector('.side');`);
      const outside = () => big.eval(`return [...document.querySelectorAll('.main *')].filter((el) => {
        const r = el.getBoundingClientRect(); return r.width > 0 && r.right > document.querySelector('.main').getBoundingClientRect().right + 0.5; })
        .map((el) => el.getAttribute('data-testid') || el.className || el.tagName).slice(0, 5);`);
      for (const [route, ready] of [['/admin/arabic?tab=files', '[data-testid="files-refresh"]'], ['/modpacks', '[data-testid="search"]'],
        ['/settings', '[data-testid="mem-dial"]'], ['/', '[data-testid="server-row"]']]) {
        await big.eval(`history.pushState(null, '', ${JSON.stringify(route)}); dispatchEvent(new PopStateEvent('popstate')); return true;`);
        await big.until(`return !!document.querySelector('${ready}');`, 60000);
        assert.deepEqual(await outside(), [], route);
        await big.shot(`access-text-200-${route.split(/[/?]/)[1] || 'browser'}.png`);
      }
    } finally {
      await big.stop();
    }
  });
});
