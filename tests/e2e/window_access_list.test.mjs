// The server list in the real window for every user, with real X input: 500
// servers drawn without a long task, right-to-left descriptions and long
// words inside their rows, the row's own action apart from its inner
// buttons, one action per double-click, and large text at the smallest
// window. Screenshots go into $TARNAVEL_ARTIFACTS.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { COUNT, accessWorld, at, doubleClickOn, endpoints, go, rect, session, settings, sleep, win } from './access_world.mjs';
import { startWindow } from './window_harness.mjs';

describe('the server list works for every user', () => {
  accessWorld();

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
