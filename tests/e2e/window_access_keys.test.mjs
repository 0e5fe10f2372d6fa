// The real window for a user of the keyboard and a screen reader: every
// control named in the accessibility tree (read through AT-SPI), one h1 per
// screen, a visible focus at every Tab stop, the memory dial and the tab
// lists on keys. Screenshots go into $TARNAVEL_ARTIFACTS.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, test } from 'node:test';
import { PYTHON, RING, accessWorld, controls, go, sleep, unsayable, win } from './access_world.mjs';

describe('every control works from the keyboard and a screen reader', () => {
  accessWorld({ filled: true });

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
});
