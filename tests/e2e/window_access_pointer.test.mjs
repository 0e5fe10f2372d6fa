// The real window under a real pointer (openbox for maximize): tooltips that
// cover no other control and go with their route, and the window buttons and
// the scrollbar at the screen's edge when maximized. Screenshots go into
// $TARNAVEL_ARTIFACTS.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { accessWorld, at, go, rect, sleep, tipOf, tooltip, win, wm } from './access_world.mjs';

describe('every control works under the pointer', () => {
  accessWorld({ filled: true });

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
});
