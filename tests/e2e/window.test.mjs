// The real window (WebKitGTK under Xvfb, the shipped fonts) at a small, the
// default and a large size, against page-fakes: errors that come back as a
// proxy's whole web page, long and non-Latin names, pictures that fail, an
// empty first run and the narrow layouts. Every case is saved as a
// screenshot into $TARNAVEL_ARTIFACTS.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPageFakes } from './harness.mjs';
import { startWindow } from './window_harness.mjs';

const SIZES = [[800, 560], [1100, 700], [1920, 1080]];
const session = { access_token: 'e2e-token', refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };
const LONG_NAME = 'The Extraordinarily Long Named Survival & Creative Community Network Server';
const SCRIPTS_NAME = 'Сервер Выживания · Ελληνικός Κόσμος';

// What a proxy in front of a directory that is down answers: a whole page.
const PROXY_PAGE = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>502 Bad Gateway</title>
<style>${'body { font-family: sans-serif; margin: 2em; } '.repeat(40)}</style></head>
<body><center><h1>502 Bad Gateway</h1></center>
<p>The proxy could not reach https://directory.internal.example:8443/api/v2/servers (https://directory.internal.example:8443/api/v2/servers).</p>
${'<!-- a real proxy page pads itself past the browsers\' friendly-error size -->\n'.repeat(30)}
<hr><center>proxy</center></body></html>`;

function listing(id, name, changes = {}) {
  return {
    id, name, description: `About ${name}`, bannerUrl: null, tags: ['survival'], minecraftVersion: '1.20.1',
    loader: 'forge', manifestUrl: '', visibility: 'public', isOwner: true, isAdmin: false, isManual: false, ...changes,
  };
}

describe('the real window under real conditions', () => {
  let fakes, win, settings;
  const file = (p) => `${fakes.base('files')}${p}`;
  const go = (route) => win.eval(`history.pushState(null, '', ${JSON.stringify(route)});
    dispatchEvent(new PopStateEvent('popstate')); return true;`);
  // Whether the element is inside the window and on top where its middle is.
  const inView = (sel) => win.eval(`const el = document.querySelector(${JSON.stringify(sel)});
    if (!el) return false;
    const r = el.getBoundingClientRect();
    const x = r.x + r.width / 2, y = r.y + r.height / 2;
    return r.top >= -1 && r.left >= -1 && r.bottom <= innerHeight + 1 && r.right <= innerWidth + 1 &&
      el.contains(document.elementFromPoint(x, y));`);
  const height = (sel) => win.eval(`return document.querySelector(${JSON.stringify(sel)})?.getBoundingClientRect().height ?? -1;`);

  before(async () => {
    fakes = await startPageFakes({ dir: 'https', down: 'https', files: 'https' });
    const servers = [
      listing('long', LONG_NAME, { bannerUrl: file('/pictures/missing-banner.png'),
        manifestUrl: file('/servers/long/manifest') }),
      listing('scripts', SCRIPTS_NAME, { manifestUrl: file('/servers/scripts/manifest'), visibility: 'private' }),
      listing('plain', 'Survie', { manifestUrl: file('/servers/plain/manifest') }),
    ];
    for (const dir of ['dir', 'down']) fakes.route(dir, 'POST', '/auth/session', { json: { token: 'vq_e2e' } });
    fakes.route('dir', 'GET', '/servers', { json: { servers } });
    fakes.route('dir', 'GET', '/hosts', { json: { hosts: [fakes.base('files')] } });
    fakes.route('dir', 'POST', '/servers', { status: 502, body: PROXY_PAGE });
    fakes.route('dir', 'PATCH', '/servers/long', { status: 502, body: PROXY_PAGE });
    fakes.route('down', 'GET', '/servers', { status: 502, body: PROXY_PAGE });
    for (const s of servers) {
      fakes.route('dir', 'GET', `/servers/${s.id}/whitelist`, { json: { players: [] } });
      fakes.route('dir', 'GET', `/servers/${s.id}/admins`, { json: { admins: [], owner_uuid: session.uuid, owner_username: 'Steve' } });
      fakes.route('files', 'GET', `/servers/${s.id}/manifest`, { json: {
        name: s.name, address: '127.0.0.1', port: 1, icon: file('/pictures/missing-icon.png'),
        minecraft: { version: '1.20.1', loader: { type: 'forge', version: '47.1.0' } }, files: [] } });
    }
    await fakes.settle();
    settings = {
      directory_url: fakes.base('down'), game_dir: '/tmp/game', memory_min_mb: 1024, memory_max_mb: 4096,
      width: 1280, height: 720, fullscreen: false, java_path: null, jvm_args: '', close_on_launch: false,
      last_played_server_id: null, accent: null, theme_pack: null, manual_servers: [], extra_directory_urls: [],
    };
    win = await startWindow({ settings, endpoints: { primaryDirectory: fakes.base('dir'), extraCaPem: fakes.caPem } });
    await win.eval(`await __SHELL__.invoke('set_session', { session: ${JSON.stringify(session)} });
      window.beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
    await win.until(`return !window.beforeReload && !!document.querySelector('.side') &&
      !document.documentElement.classList.contains('fonts-pending');`);
  });

  after(async () => {
    await win?.stop();
    await fakes?.stop();
  });

  test('the shipped fonts are in before the first screen, without holding it back', async () => {
    const marks = await win.eval(`const at = (n) => performance.getEntriesByName(n)[0]?.startTime ?? null;
      return { fonts: at('fonts-shown'), session: at('session-loaded') };`);
    assert.ok(marks.fonts != null && marks.session != null, JSON.stringify(marks));
    // The figure is reported; the bound is loose, as the machine may be busy.
    const late = Math.max(0, marks.fonts - marks.session);
    console.log(`# first screen held back by the fonts: ${Math.round(late)} ms (fonts ${Math.round(marks.fonts)} ms, screen ready ${Math.round(marks.session)} ms)`);
    assert.ok(late <= 1500, `the fonts came ${late} ms after the screen`);
    const loaded = await win.eval(`return [...document.fonts].filter((f) => f.status === 'loaded')
      .map((f) => f.family.replace(/"/g, '') + ' ' + f.weight);`);
    assert.ok(loaded.some((f) => f.startsWith('tabler-icons ')), JSON.stringify(loaded));
    for (const face of ['Inter 400', 'Inter 700', 'Inter 800']) assert.ok(loaded.includes(face), face);
  });

  test('first run with a directory behind a failing proxy: a bounded banner and "No servers listed yet."', async () => {
    await go('/');
    await win.until(`return !!document.querySelector('[data-testid="browser-empty"]');`);
    assert.equal(await win.eval(`return document.querySelector('[data-testid="browser-empty"]').textContent;`),
      'No servers listed yet.');
    for (const [w, h] of SIZES) {
      await win.resize(w, h);
      assert.ok(await height('[data-testid="directory-banner"]') <= 90, `banner at ${w}x${h}`);
      assert.ok(await inView('[data-testid="browser-empty"]'), `empty note at ${w}x${h}`);
      await win.shot(`window-first-run-${w}x${h}.png`);
    }
  });

  test('the list: long names cut with the whole name on hover, failed icons show the initial, every script in Inter', async () => {
    await win.resize(1100, 700);
    await win.eval(`await __SHELL__.invoke('save_settings', { settings: { ...(await __SHELL__.invoke('load_settings')),
      directory_url: ${JSON.stringify(fakes.base('dir'))} } }); return true;`);
    await go('/settings');
    await go('/');
    await win.until(`return document.querySelectorAll('[data-testid="server-row"]').length === 3;`);
    // The list can be drawn again while icons load (a later status or
    // manifest), so wait for the settled state rather than its first sight.
    const icons = `[...document.querySelectorAll('.server-icon')].map((i) =>
      i.querySelector('img') ? '<img>' : i.textContent.trim())`;
    const settled = await win.until(`return JSON.stringify(${icons}) === '["T","С","S"]';`).catch(() => false);
    if (!settled) assert.deepEqual(await win.eval(`return ${icons};`), ['T', 'С', 'S']);
    for (const [w, h] of SIZES) {
      await win.resize(w, h);
      const rows = await win.eval(`return [...document.querySelectorAll('[data-testid="row-name"]')].map((n) =>
        ({ title: n.title, lines: Math.round(n.getBoundingClientRect().height / parseFloat(getComputedStyle(n).lineHeight)) }));`);
      // No row's name has a tooltip: drawn below it, it would lie over the next row.
      assert.deepEqual(rows.map((r) => r.title), ['', '', '']);
      assert.ok(rows.every((r) => r.lines === 1), `${w}x${h}: ${JSON.stringify(rows)}`);
      assert.ok(await inView('[data-testid="browser-add"]'), `Add by IP at ${w}x${h}`);
      const join = await win.eval(`const row = document.querySelector('[data-testid="server-row"]').getBoundingClientRect();
        return row.width;`);
      assert.ok(join <= 1260, `rows ${join} px wide at ${w}x${h}`);
      await win.shot(`window-browser-${w}x${h}.png`);
    }
    // Inter draws Cyrillic and Greek itself: with only its Latin faces the
    // letters would come from the machine's fallback face, at its widths.
    const widths = await win.eval(`await document.fonts.ready;
      const c = document.createElement('canvas').getContext('2d');
      const w = (font, text) => { c.font = font; return c.measureText(text).width; };
      return ['Сервер Выживания', 'Ελληνικός Κόσμος'].map((t) =>
        [w('700 13px Inter', t), w('700 13px "DejaVu Sans"', t)]);`);
    for (const [inter, fallback] of widths) assert.notEqual(inter, fallback, JSON.stringify(widths));
    await win.eval(`const s = document.querySelector('[data-testid="browser-search"]');
      s.value = 'nothing like this'; s.dispatchEvent(new Event('input', { bubbles: true })); return true;`);
    await win.until(`return document.querySelector('[data-testid="browser-empty"]')?.textContent === 'No servers match your filters.';`);
    await win.shot('window-browser-no-match.png');
  });

  test('the play head: a long name on at most two lines with its badges beside it; the failed banner keeps the default', async () => {
    await go('/settings');
    await go('/');
    await win.until(`return document.querySelectorAll('[data-testid="server-row"]').length === 3;`);
    await win.eval(`document.querySelector('[data-testid="server-row"]').click(); return true;`);
    await win.until(`return !!document.querySelector('[data-testid="play-name"]');`);
    for (const [w, h] of SIZES) {
      await win.resize(w, h);
      const head = await win.eval(`const name = document.querySelector('[data-testid="play-name"]');
        const badge = document.querySelector('[data-testid="play-visibility"]').getBoundingClientRect();
        const n = name.getBoundingClientRect();
        const banner = document.querySelector('.banner').getBoundingClientRect();
        return { lines: Math.round(n.height / parseFloat(getComputedStyle(name).lineHeight)),
          badgeBeside: badge.left >= n.right - 1 && badge.top >= n.top - 20 && badge.bottom <= n.bottom + 20,
          belowBanner: n.top >= banner.bottom - 1, overflows: name.scrollHeight > name.clientHeight + 1,
          tip: (name.dispatchEvent(new PointerEvent('pointerenter')), name.title) };`);
      assert.ok(head.lines <= 2, `${w}x${h}: ${head.lines} lines`);
      assert.ok(head.badgeBeside && head.belowBanner, `${w}x${h}: ${JSON.stringify(head)}`);
      // Cut at two lines, the name has its whole text as its tooltip; shown whole, none.
      assert.equal(head.tip, head.overflows ? LONG_NAME : '', `${w}x${h}`);
      await win.until(`return document.querySelector('[data-testid="play-icon"]').textContent.trim() === 'T';`);
      await win.shot(`window-play-${w}x${h}.png`);
    }
  });

  test('the new-server dialog: a proxy page as error keeps Create and Cancel in view; closing takes the error away', async () => {
    await go('/admin');
    await win.until(`return !!document.querySelector('[data-testid="admin-advanced"]');`);
    for (const [w, h] of SIZES) {
      await win.resize(w, h);
      await win.eval(`document.querySelector('[data-testid="admin-advanced"]').click(); return true;`);
      await win.eval(`const n = document.querySelector('[data-testid="new-name"]');
        n.value = 'Nouveau'; n.dispatchEvent(new Event('input', { bubbles: true }));
        const b = document.querySelector('[data-testid="new-banner"]');
        b.value = ${JSON.stringify(file('/pictures/missing-banner.png'))}; b.dispatchEvent(new Event('input', { bubbles: true }));
        document.querySelector('[data-testid="new-create"]').click(); return true;`);
      await win.until(`return !!document.querySelector('[data-testid="new-error"]');`);
      assert.match(await win.eval(`return document.querySelector('[data-testid="new-error"] .err-summary').textContent;`),
        /^Could not create server: .*502 Bad Gateway/);
      assert.ok(await height('[data-testid="new-error"]') <= 90, `error at ${w}x${h}`);
      for (const id of ['new-create', 'new-cancel', 'new-close']) assert.ok(await inView(`[data-testid="${id}"]`), `${id} at ${w}x${h}`);
      await win.until(`return !!document.querySelector('[data-testid="new-banner-default"]');`);
      await win.shot(`window-new-server-error-${w}x${h}.png`);
      await win.eval(`document.querySelector('[data-testid="new-error"] .err-toggle').click(); return true;`);
      for (const id of ['new-create', 'new-cancel']) assert.ok(await inView(`[data-testid="${id}"]`), `${id} with details at ${w}x${h}`);
      await win.shot(`window-new-server-details-${w}x${h}.png`);
      await win.eval(`document.querySelector('[data-testid="new-cancel"]').click(); return true;`);
      assert.equal(await win.eval(`return !!document.querySelector('[data-testid="admin-error"]') ||
        document.body.textContent.includes('502 Bad Gateway');`), false);
    }
  });

  test('the server detail: a failed save is one bounded line above the buttons; failed pictures fall back', async () => {
    await win.eval(`document.querySelector('[data-testid="admin-manage"]').click(); return true;`);
    await win.until(`return !!document.querySelector('[data-testid="detail-save"]');`);
    await win.eval(`document.querySelector('[data-testid="detail-save"]').click(); return true;`);
    await win.until(`return !!document.querySelector('[data-testid="detail-error"]');`);
    await win.until(`return !!document.querySelector('[data-testid="detail-banner-default"]');`);
    for (const [w, h] of SIZES) {
      await win.resize(w, h);
      assert.ok(await height('[data-testid="detail-error"]') <= 90, `error at ${w}x${h}`);
      await win.until(`return document.querySelector('[data-testid="detail-icon"]').textContent.trim() === 'T';`);
      await win.eval(`document.querySelector('[data-testid="detail-save"]').scrollIntoView({ block: 'end' }); return true;`);
      assert.ok(await inView('[data-testid="detail-save"]'), `Save at ${w}x${h}`);
      await win.shot(`window-detail-error-${w}x${h}.png`);
    }
  });

  test('every screen at every size: nothing reaches past the window, the title bar buttons stay in it', async () => {
    const routes = [['/', 'browser'], ['/modpacks', 'modpacks'], ['/admin', 'admin'], ['/admin/long?tab=files', 'files'],
      ['/admin/long?tab=whitelist', 'whitelist']];
    for (const [route, name] of routes) {
      await go('/settings');
      await go(route);
      await win.until(`return !!document.querySelector('.main > *');`);
      for (const [w, h] of SIZES) {
        await win.resize(w, h);
        const wide = await win.eval(`return [...document.querySelectorAll('.main *')].filter((el) => {
          const r = el.getBoundingClientRect(); return r.width > 0 && r.right > innerWidth + 0.5; })
          .map((el) => el.className || el.tagName).slice(0, 5);`);
        assert.deepEqual(wide, [], `${route} at ${w}x${h}`);
        assert.ok(await inView('[data-testid="win-close"]'), `Close at ${w}x${h}`);
        await win.shot(`window-${name}-${w}x${h}.png`);
      }
    }
  });

  test('settings: one column below 1,000 px, two above; every field inside its card', async () => {
    await go('/settings');
    await win.until(`return !!document.querySelector('[data-testid="java-path"]');`);
    for (const [w, h] of SIZES) {
      await win.resize(w, h);
      const layout = await win.eval(`const cards = [...document.querySelectorAll('.s-card')].map((c) => c.getBoundingClientRect());
        const spill = [...document.querySelectorAll('.s-card .input, .s-card .btn')].filter((el) => {
          const card = el.closest('.s-card').getBoundingClientRect(); const r = el.getBoundingClientRect();
          return r.left < card.left - 0.5 || r.right > card.right + 0.5; }).length;
        return { columns: new Set(cards.map((c) => Math.round(c.left))).size, spill };`);
      assert.equal(layout.columns, w < 1000 ? 1 : 2, `${w}x${h}`);
      assert.equal(layout.spill, 0, `${w}x${h}`);
      await win.shot(`window-settings-${w}x${h}.png`);
    }
  });
});
