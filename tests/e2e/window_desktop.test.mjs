// The real window as a desktop window, driven with real pointer and keyboard
// input through the X server (openbox where a window manager is needed):
// double-click on the title bar, the resize bands beside the main area's
// scrollbar and the Close button, dialogs that hold the keyboard, a hostile
// error page, and the window at GDK_SCALE 2 and with text at 150 % and 200 %.
// Every case is saved as a screenshot into $TARNAVEL_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { startPageFakes } from './harness.mjs';
import { startWindow, startWindowManager } from './window_harness.mjs';

const session = { access_token: 'e2e-token', refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };
const ARABIC_NAME = 'خادم البقاء والإبداع للمجتمع العربي الكبير جدا ذو الاسم الطويل';
// What a broken or hostile server may send: 176 KB of unclosed style tags.
const HOSTILE_PAGE = `<html><body>${'<style a'.repeat(22_000)}`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The brightness (r + g + b, 0..765) of each point of a screenshot.
function brightness(file, points) {
  const format = points.map(([x, y]) => `%[fx:int(255*(p{${x},${y}}.r+p{${x},${y}}.g+p{${x},${y}}.b))] `).join('');
  return execFileSync('convert', [file, '-format', format, 'info:'], { encoding: 'utf8' }).trim().split(' ').map(Number);
}
// Points away from every dialog at 800 x 560: the title bar between the
// brand and the buttons, the sidebar below its menu.
const BESIDE_DIALOGS = [[400, 16], [15, 450], [15, 540]];

function listing(id, name) {
  return { id, name, description: `About ${name}`, bannerUrl: null, tags: ['survival'], minecraftVersion: '1.20.1',
    loader: 'forge', manifestUrl: `https://127.0.0.1:9/servers/${id}/manifest`, visibility: 'public', isOwner: true, isAdmin: false, isManual: false };
}

async function stopWindowManager(wm) {
  if (!wm || wm.exitCode !== null) return;
  const exited = new Promise((resolve) => wm.once('exit', resolve));
  wm.kill('SIGTERM');
  await exited;
}

describe('the real window as a desktop window', () => {
  let fakes, settings;
  const endpoints = () => ({ primaryDirectory: fakes.base('dir'), extraCaPem: fakes.caPem });

  before(async () => {
    fakes = await startPageFakes({ dir: 'https', files: 'https' });
    const servers = [listing('arabic', ARABIC_NAME)];
    for (let i = 0; i < 40; i++) servers.push(listing(`s${i}`, `Server ${i}`));
    fakes.route('dir', 'POST', '/auth/session', { json: { token: 'vq_e2e' } });
    fakes.route('dir', 'GET', '/servers', { json: { servers } });
    fakes.route('dir', 'GET', '/hosts', { json: { hosts: [fakes.base('files')] } });
    fakes.route('dir', 'POST', '/servers', { status: 502, body: HOSTILE_PAGE });
    fakes.route('dir', 'GET', '/servers/arabic/whitelist', { json: { players: [] } });
    fakes.route('dir', 'GET', '/servers/arabic/admins', { json: { admins: [], owner_uuid: session.uuid, owner_username: 'Steve' } });
    await fakes.settle();
    settings = {
      directory_url: fakes.base('dir'), game_dir: '/tmp/game', memory_min_mb: 1024, memory_max_mb: 4096,
      width: 1280, height: 720, fullscreen: false, java_path: null, jvm_args: '', close_on_launch: false,
      last_played_server_id: null, accent: null, theme_pack: null, manual_servers: [], extra_directory_urls: [],
    };
  });

  after(async () => {
    await fakes?.stop();
  });

  // A window signed in, on the server list, at `size`.
  async function signedIn(size, env = {}) {
    const win = await startWindow({ settings, endpoints: endpoints(), size, env });
    await win.eval(`await __SHELL__.invoke('set_session', { session: ${JSON.stringify(session)} });
      window.beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
    await win.until(`return !window.beforeReload && !!document.querySelector('.side') &&
      !document.documentElement.classList.contains('fonts-pending');`);
    return win;
  }
  const go = (win, route) => win.eval(`history.pushState(null, '', ${JSON.stringify(route)});
    dispatchEvent(new PopStateEvent('popstate')); return true;`);
  const click = async (win, x, y, settle = 80) => {
    await win.input({ move: [x, y] });
    await win.input({ press: 1 });
    await win.input({ release: 1 });
    await sleep(settle);
  };
  // Two clicks at one place, well inside the double-click time.
  const doubleClick = async (win, x, y) => {
    await win.input({ move: [x, y] });
    await win.input({ clicks: 2 });
    await sleep(80);
  };
  const rect = (win, sel) => win.eval(`const r = document.querySelector(${JSON.stringify(sel)}).getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };`);

  test('without a window manager: a double-click on the title bar reaches the page and moves nothing', async () => {
    const win = await signedIn([1100, 700]);
    try {
      await sleep(700);
      await win.eval(`window.dblclicks = 0; window.seen = [];
        for (const type of ['mousedown', 'dblclick']) document.addEventListener(type, (e) => window.seen.push(type + e.detail));
        document.addEventListener('dblclick', (e) => {
          if (e.target.closest('[data-testid="titlebar"]')) window.dblclicks++; }, true); return true;`);
      const before = await win.window();
      await doubleClick(win, 400, 16);
      await win.until('return window.dblclicks > 0;', 3000).catch(() => {});
      assert.equal(await win.eval('return window.dblclicks;'), 1, await win.eval('return window.seen.join();'));
      assert.deepEqual((await win.window()).origin, before.origin);
      await win.shot('desktop-dblclick-no-wm.png');
    } finally {
      await win.stop();
    }
  });

  describe('with openbox', () => {
    let wm, win;
    before(async () => {
      wm = await startWindowManager();
      if (wm) win = await signedIn([800, 560]);
    });
    after(async () => {
      await win?.stop();
      await stopWindowManager(wm);
    });

    test('a double-click on the title bar maximizes, another restores; a drag still moves', async (t) => {
      if (!wm) return t.skip('openbox is not installed');
      await sleep(700);
      const first = await win.window();
      assert.equal(first.maximized, false);
      await doubleClick(win, 300, 16);
      await win.until('return innerWidth > 1000;');
      await sleep(500);
      assert.equal((await win.window()).maximized, true);
      // Maximized, the button is named for what it does now.
      await win.until(`return document.querySelector('[data-testid="win-maximize"]').ariaLabel === 'Restore';`);
      await win.shot('desktop-dblclick-maximized.png');
      await doubleClick(win, 300, 16);
      await win.until('return innerWidth === 800;');
      assert.equal((await win.window()).maximized, false);
      await win.until(`return document.querySelector('[data-testid="win-maximize"]').ariaLabel === 'Maximize';`);
      await sleep(500);
      const placed = await win.window();
      await win.input({ move: [300, 16] });
      await win.input({ press: 1 });
      for (let i = 1; i <= 8; i++) await win.input({ move: [300 + i * 10, 16 + i * 5] });
      await win.input({ release: 1 });
      await sleep(300);
      const moved = await win.window();
      assert.ok(moved.origin[0] - placed.origin[0] >= 40, `moved from ${placed.origin} to ${moved.origin}`);
    });

    test("the main area's scrollbar lies clear of the right band and drags the list", async (t) => {
      if (!wm) return t.skip('openbox is not installed');
      await win.until(`return document.querySelectorAll('[data-testid="server-row"]').length === 41;`);
      const { size } = await win.window();
      const main = await rect(win, '.main');
      // The scrollbar's 8 px end 5 px before the window's edge.
      assert.ok(size[0] - (main.x + main.w) >= 5, JSON.stringify({ size, main }));
      const thumbX = Math.round(main.x + main.w - 3);
      await win.input({ move: [thumbX, 60] });
      await win.input({ press: 1 });
      for (let i = 1; i <= 6; i++) await win.input({ move: [thumbX, 60 + i * 20] });
      await win.input({ release: 1 });
      await sleep(200);
      assert.ok(await win.eval(`return document.querySelector('.main').scrollTop;`) > 100);
      assert.deepEqual((await win.window()).size, size);
      await win.shot('desktop-scrollbar-dragged.png');
      // Beside it, 2 px inside the edge, the band still resizes.
      await win.input({ move: [size[0] - 2, 300] });
      await win.input({ press: 1 });
      for (let i = 1; i <= 6; i++) await win.input({ move: [size[0] - 2 + i * 10, 300] });
      await win.input({ release: 1 });
      await win.until(`return innerWidth >= 850;`);
      await win.resize(800, 560);
    });

    test('dialogs take the keyboard and dim the whole window over a scrolled list: focus in, Tab stays inside, Escape closes and gives the focus back', async (t) => {
      if (!wm) return t.skip('openbox is not installed');
      // The main area scrolls under each of them (the delete button sits at
      // the foot of a long page).
      const dialogs = [
        ['/', '[data-testid="browser-add"]', 'add-dialog'],
        ['/admin', '[data-testid="admin-advanced"]', 'new-server-dialog'],
        ['/admin/arabic', '[data-testid="detail-delete"]', 'confirm-dialog'],
      ];
      for (const [route, opener, dialog] of dialogs) {
        await go(win, '/settings');
        await go(win, route);
        await win.until(`return !!document.querySelector(${JSON.stringify(opener)}) &&
          document.querySelector('.main').scrollHeight > document.querySelector('.main').clientHeight;`);
        await win.eval(`document.querySelector(${JSON.stringify(opener)}).scrollIntoView({ block: 'center' }); return true;`);
        const plain = brightness(await win.shot(`desktop-${dialog}-opener.png`), BESIDE_DIALOGS);
        const r = await rect(win, opener);
        await click(win, Math.round(r.x + r.w / 2), Math.round(r.y + r.h / 2), 200);
        const sel = `[data-testid="${dialog}"]`;
        await win.until(`return !!document.querySelector('${sel}');`);
        assert.ok(await win.eval(`return document.querySelector('${sel}').contains(document.activeElement);`), `${dialog}: focus`);
        for (let i = 0; i < 14; i++) {
          await win.input({ key: i % 3 === 2 ? 'shift+Tab' : 'Tab' });
          assert.ok(await win.eval(`return document.querySelector('${sel} [role="dialog"]').contains(document.activeElement);`),
            `${dialog}: Tab ${i} left the dialog`);
        }
        // The backdrop is drawn over the title bar and the sidebar too, at
        // the scroll position it opened at and with the list scrolled to its
        // other end beneath it.
        const opened = brightness(await win.shot(`desktop-${dialog}-focus.png`), BESIDE_DIALOGS);
        await win.eval(`const main = document.querySelector('.main');
          main.scrollTop = main.scrollTop > 0 ? 0 : main.scrollHeight; return true;`);
        const scrolled = brightness(await win.shot(`desktop-${dialog}-scrolled.png`), BESIDE_DIALOGS);
        for (const [label, seen] of [['opened', opened], ['scrolled', scrolled]]) {
          assert.ok(seen.every((value, i) => value <= plain[i] * 0.6 + 3),
            `${dialog} ${label}: ${seen} beside the dialog, ${plain} without it`);
        }
        await win.input({ key: 'Escape' });
        await win.until(`return !document.querySelector('${sel}');`);
        assert.ok(await win.eval(`return document.activeElement === document.querySelector(${JSON.stringify(opener)});`),
          `${dialog}: focus back on the opener`);
      }
    });

    test('a 176 KB hostile error page shows as one line at once', async (t) => {
      if (!wm) return t.skip('openbox is not installed');
      await go(win, '/admin');
      await win.until(`return !!document.querySelector('[data-testid="admin-advanced"]');`);
      await win.eval(`document.querySelector('[data-testid="admin-advanced"]').click(); return true;`);
      await win.until(`return !!document.querySelector('[data-testid="new-name"]');`);
      const took = await win.eval(`const name = document.querySelector('[data-testid="new-name"]');
        name.value = 'Hostile'; name.dispatchEvent(new Event('input', { bubbles: true }));
        const start = performance.now();
        document.querySelector('[data-testid="new-create"]').click();
        const started = Date.now();
        while (!document.querySelector('[data-testid="new-error"]') && Date.now() - started < 20000)
          await new Promise((r) => setTimeout(r, 5));
        const reduce = performance.now();
        return { shown: performance.now() - start, text: document.querySelector('[data-testid="new-error"]')?.textContent };`);
      console.log(`# hostile 176 KB error page shown ${Math.round(took.shown)} ms after the click`);
      assert.ok(took.text?.startsWith('Could not create server: '), JSON.stringify(took.text?.slice(0, 100)));
      assert.ok(took.shown < 5000, `${took.shown} ms`);
      await win.shot('desktop-hostile-error.png');
      await win.input({ key: 'Escape' });
    });

    test('a long right-to-left name keeps its beginning', async (t) => {
      if (!wm) return t.skip('openbox is not installed');
      await go(win, '/settings');
      await go(win, '/');
      await win.until(`return !!document.querySelector('[data-testid="row-name"]');`);
      // Its first letter is drawn at the row's start (the right) and its
      // last is cut: a letter left out has no width, or lies outside.
      const name = await win.eval(`const el = document.querySelector('[data-testid="row-name"]');
        const text = [...el.childNodes].find((n) => n.nodeType === 3 && n.data.trim());
        const box = el.getBoundingClientRect();
        const letter = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1);
          return r.getBoundingClientRect(); };
        const shown = (r) => r.width > 0 && r.left >= box.left - 0.5 && r.right <= box.right + 0.5;
        const first = letter(text.data.search(/\\S/)), last = letter(text.data.trimEnd().length - 1);
        return { dir: el.getAttribute('dir'), direction: getComputedStyle(el).direction, cut: el.scrollWidth > el.clientWidth,
          first: shown(first) && box.right - first.right < 2, last: shown(last) };`);
      assert.deepEqual(name, { dir: 'auto', direction: 'rtl', cut: true, first: true, last: false });
      await win.shot('desktop-rtl-name.png');
    });

    test('Close takes a click 3 px from its corner', async (t) => {
      if (!wm) return t.skip('openbox is not installed');
      // The click is caught before the button acts on it, so the window stays.
      await win.eval(`window.closeHit = null; addEventListener('click', (e) => {
        window.closeHit = !!e.target.closest('[data-testid="win-close"]'); e.stopPropagation(); }, { capture: true, once: true });
        return true;`);
      const close = await rect(win, '[data-testid="win-close"]');
      await click(win, Math.round(close.x + close.w - 3), Math.round(close.y + 3), 200);
      await win.until('return window.closeHit !== null;');
      assert.equal(await win.eval('return window.closeHit;'), true);
      await win.shot('desktop-close-corner.png');
    });
  });

  // The window at GDK_SCALE 2 on a 1920 x 1080 screen, and at its minimum size
  // with text at 150 % and 200 %.
  for (const [label, env] of [['scale-2', { GDK_SCALE: '2' }], ['text-150', { GDK_DPI_SCALE: '1.5' }],
    ['text-200', { GDK_DPI_SCALE: '2' }]]) {
    test(`${label}: the window fits the screen, the sign-in card and the play head stay whole`, async () => {
      const win = await startWindow({ settings, endpoints: endpoints(), size: [800, 560], env });
      try {
        // Signed out, as a new user starts.
        await win.eval(`await __SHELL__.invoke('delete_session').catch(() => {});
          window.beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
        await win.until(`return !window.beforeReload && !!document.querySelector('[data-testid="login-card"]');`);
        const screen = await win.eval('return [screen.availWidth, screen.availHeight];');
        const placed = await win.window();
        assert.ok(placed.origin[0] + placed.size[0] <= screen[0] && placed.origin[1] + placed.size[1] <= screen[1],
          `${JSON.stringify(placed)} on ${screen}`);
        const overflow = () => win.eval(`return [...document.querySelectorAll('.win *')].filter((el) => {
          const r = el.getBoundingClientRect(); return r.width > 0 && (r.right > innerWidth + 0.5 || r.left < -0.5); })
          .map((el) => el.className || el.tagName).slice(0, 5);`);
        assert.deepEqual(await overflow(), [], 'sign-in');
        await win.shot(`desktop-${label}-signin.png`);
        await win.eval(`await __SHELL__.invoke('set_session', { session: ${JSON.stringify(session)} });
          window.beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
        await win.until(`return !window.beforeReload && document.querySelectorAll('[data-testid="server-row"]').length > 1;`);
        await win.eval(`document.querySelectorAll('[data-testid="server-row"]')[1].click(); return true;`);
        await win.until(`return !!document.querySelector('[data-testid="play-name"]');`);
        assert.deepEqual(await overflow(), [], 'play');
        const head = await win.eval(`const n = document.querySelector('[data-testid="play-name"]');
          return { width: n.getBoundingClientRect().width, text: n.textContent };`);
        assert.ok(head.width >= 40, JSON.stringify(head));
        await win.shot(`desktop-${label}-play.png`);
      } finally {
        await win.stop();
      }
    });
  }
});
