// The real page in Chromium against the real back end: the page's script API
// answers, rejects and reaches the settings file exactly as in the window.
import assert from 'node:assert/strict';
import { readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { guardNetwork, launchBrowser, openPage, startWebhost } from './harness.mjs';

const artifacts = process.env.TARNAVEL_ARTIFACTS || '/tmp';

describe('page against webhost', () => {
  let host, chromium, leaks, page, problems, pickedFile;

  before(async () => {
    pickedFile = path.join(process.env.TMPDIR || '/tmp', `tarnavel-e2e-pick-${process.pid}.mrpack`);
    await writeFile(pickedFile, '');
    host = await startWebhost(['--pick', pickedFile]);
    chromium = await launchBrowser();
    // Anything the page asks of another host is answered here, never sent.
    leaks = await guardNetwork(chromium.browser);
    ({ page, problems } = await openPage(chromium.browser, host.url));
  });

  after(async () => {
    await chromium?.close();
    await host?.stop();
    if (pickedFile) await rm(pickedFile, { force: true });
  });

  const invoke = (name, args) =>
    page.evaluate(([n, a]) => window.__SHELL__.invoke(n, a), [name, args]);
  // The rejection value itself, to check it is a plain string.
  const rejection = (name, args) =>
    page.evaluate(([n, a]) => window.__SHELL__.invoke(n, a).then(
      (value) => ({ resolved: value }),
      (error) => ({ type: typeof error, error })), [name, args]);

  test('the page loads without console errors', async () => {
    // The app has drawn its first screen (waiting for a quiet network instead
    // depended on how busy the machine was).
    await page.waitForFunction(() => document.querySelector('#app')?.childElementCount > 0);
    assert.deepEqual(problems, []);
  });

  test('get_total_memory_mb resolves to a number', async () => {
    const mb = await invoke('get_total_memory_mb');
    assert.equal(typeof mb, 'number');
    assert.ok(mb > 0, `total memory ${mb}`);
  });

  test("rejections carry their text, and a command's failure its kind beside it", async () => {
    const cases = [
      ['no_such_command', {}, 'Command no_such_command not found', 'unknown-command'],
      ['close_window', {}, 'fenêtre principale introuvable', 'other'],
      ['shell:window.set_size', {}, 'shell facility `window.set_size` is not allowed for this window', null],
    ];
    for (const [name, args, text, kind] of cases) {
      const { type, error } = await rejection(name, args);
      if (kind === null) {
        assert.deepEqual({ type, error }, { type: 'string', error: text }, name);
      } else {
        assert.equal(type, 'object', name);
        assert.equal(error.text, text, name);
        assert.equal(error.kind, kind, name);
      }
    }
  });

  test('shell facilities answer as in the window', async () => {
    assert.equal(await invoke('shell:app.name'), 'Tarnavel');
    const unlisten = await page.evaluate(async () => {
      const stop = await window.__SHELL__.listen('e2e-event', () => {});
      return typeof stop;
    });
    assert.equal(unlisten, 'function');
  });

  test('events reach listeners until they unlisten', async () => {
    await page.evaluate(async () => {
      window.e2eEvents = [];
      window.e2eStop = await window.__SHELL__.listen('e2e-progress', (e) => window.e2eEvents.push(e));
    });
    host.emit('e2e-progress', { done: 1, text: 'fenêtre « 1 »' });
    await page.waitForFunction(() => window.e2eEvents.length === 1);
    assert.deepEqual(await page.evaluate(() => window.e2eEvents),
      [{ event: 'e2e-progress', payload: { done: 1, text: 'fenêtre « 1 »' } }]);
    await page.evaluate(() => window.e2eStop());
    // An event after unlisten is dropped; a later listener on another name
    // proves the later event was delivered and the first was not.
    await page.evaluate(async () => {
      await window.__SHELL__.listen('e2e-marker', () => { window.e2eMarker = true; });
    });
    host.emit('e2e-progress', { done: 2 });
    host.emit('e2e-marker', null);
    await page.waitForFunction(() => window.e2eMarker === true);
    assert.equal(await page.evaluate(() => window.e2eEvents.length), 1);
  });

  test('settings round trip through the page reaches the file on disk', async () => {
    const loaded = await invoke('load_settings');
    assert.equal(typeof loaded.memory_max_mb, 'number');
    const changed = { ...loaded, memory_max_mb: loaded.memory_max_mb + 512, jvm_args: '-Xss2m' };
    assert.equal(await invoke('save_settings', { settings: changed }), null);
    assert.deepEqual(await invoke('load_settings'), changed);
    const onDisk = JSON.parse(await readFile(path.join(host.configDir, 'settings.json'), 'utf8'));
    assert.equal(onDisk.memory_max_mb, changed.memory_max_mb);
    assert.equal(onDisk.jvm_args, '-Xss2m');
  });

  test('a settings value that does not decode is rejected and leaves the file alone', async () => {
    const file = path.join(host.configDir, 'settings.json');
    const before = await readFile(file, 'utf8');
    const answer = await rejection('save_settings', { settings: { memory_max_mb: 'lots' } });
    assert.equal(answer.error?.kind, 'invalid-arguments', JSON.stringify(answer));
    assert.equal(await readFile(file, 'utf8'), before);
  });

  test('file pickers answer the scripted path; links are recorded, not opened', async () => {
    assert.equal(await invoke('pick_pack'), pickedFile);
    const link = 'http://127.0.0.1:9/e2e-link';
    assert.equal(await invoke('open_url', { url: link }), null);
    assert.ok(host.output.includes(JSON.stringify({ open_url: link })), host.output.join('\n'));
  });

  test('the command socket refuses other origins', async () => {
    const status = await new Promise((resolve, reject) => {
      const request = http.request(new URL('ipc', host.url), {
        headers: {
          Connection: 'Upgrade', Upgrade: 'websocket', Origin: 'http://127.0.0.2:1',
          'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
        },
      });
      request.on('upgrade', (res, socket) => { socket.destroy(); resolve(res.statusCode); });
      request.on('response', (res) => { res.resume(); resolve(res.statusCode); });
      request.on('error', reject);
      request.end();
    });
    assert.equal(status, 403);
  });

  test('the settings screen saves changes, a picked Java path among them, that a reload shows again', async () => {
    const { page: screen, problems: screenProblems } = await openPage(chromium.browser, new URL('settings', host.url).href);
    try {
      const save = screen.getByTestId('settings-save');
      await save.waitFor();
      await screen.waitForFunction(() => !document.querySelector('[data-testid="settings-save"]').disabled);
      await screen.getByTestId('jvm-args').fill('-XX:+UseG1GC -Xss4m');
      await screen.getByTestId('java-browse').click();
      await screen.waitForFunction((want) =>
        document.querySelector('[data-testid="java-path"]').value === want, pickedFile);
      const closeOnLaunch = screen.getByTestId('close-on-launch');
      const wasChecked = await closeOnLaunch.isChecked();
      // The box sits under its switch drawing; a user clicks the label.
      await screen.locator('label', { has: closeOnLaunch }).click();
      assert.equal(await closeOnLaunch.isChecked(), !wasChecked);
      await save.click();
      await screen.waitForFunction(() =>
        document.querySelector('[data-testid="settings-saved"]').classList.contains('show'));

      const onDisk = JSON.parse(await readFile(path.join(host.configDir, 'settings.json'), 'utf8'));
      assert.equal(onDisk.jvm_args, '-XX:+UseG1GC -Xss4m');
      assert.equal(onDisk.close_on_launch, !wasChecked);
      assert.equal(onDisk.java_path, pickedFile);

      await screen.reload();
      await screen.waitForFunction(() => !document.querySelector('[data-testid="settings-save"]')?.disabled);
      assert.equal(await screen.getByTestId('jvm-args').inputValue(), '-XX:+UseG1GC -Xss4m');
      assert.equal(await screen.getByTestId('close-on-launch').isChecked(), !wasChecked);
      assert.equal(await screen.getByTestId('java-path').inputValue(), pickedFile);
      await screen.screenshot({ path: path.join(artifacts, 'webhost-settings.png'), fullPage: true, animations: 'disabled' });
      assert.deepEqual(screenProblems, []);
    } finally {
      await screen.close();
    }
  });

  test('each screen has one named top heading, levels in order, and Tab goes round its stops without the page body', async () => {
    for (const route of ['', 'settings', 'modpacks', 'admin', 'play/no-such-server', 'no-such-page']) {
      const { page: screen, problems: screenProblems } = await openPage(chromium.browser, new URL(route, host.url).href);
      try {
        const heading = screen.getByRole('heading', { level: 1 });
        await heading.waitFor();
        assert.equal(await heading.count(), 1, `/${route}`);
        assert.match(await heading.innerText(), /\S/, `/${route}`);
        // Each heading at most one level below the one before it, from the h1.
        const levels = await screen.evaluate(() =>
          [...document.querySelectorAll('h1, h2, h3, h4, h5, h6')].map((h) => Number(h.tagName[1])));
        assert.ok(levels[0] === 1 && levels.every((l, i) => i === 0 || l <= levels[i - 1] + 1),
          `/${route}: ${JSON.stringify(levels)}`);
        // Once round the stops and one more, forwards and then back: the
        // focus never rests on the body and comes back to where it began.
        const stops = await screen.evaluate(() =>
          [...document.querySelectorAll('a[href], button:not([disabled]), input:not([disabled]), select, textarea, [tabindex="0"]')]
            .filter((e) => e.getClientRects().length > 0 && !e.closest('[inert]')).length);
        assert.ok(stops > 1, `/${route}: ${stops} stops`);
        for (const key of ['Tab', 'Shift+Tab']) {
          const seen = [];
          for (let i = 0; i <= stops; i++) {
            await screen.keyboard.press(key);
            seen.push(await screen.evaluate(() => {
              const a = document.activeElement;
              return a === document.body || a === null ? 'BODY' : a.outerHTML.slice(0, 80);
            }));
          }
          assert.ok(!seen.includes('BODY'), `/${route} ${key}: ${JSON.stringify(seen)}`);
          assert.equal(seen.at(-1), seen[0], `/${route} ${key}: ${JSON.stringify(seen)}`);
        }
        assert.deepEqual(screenProblems, []);
      } finally {
        await screen.close();
      }
    }
  });

  test('sidebar tips: none where the name shows, beside the item on the rail, never over the next one', async () => {
    const { page: screen, problems: screenProblems } = await openPage(chromium.browser, new URL('settings', host.url).href);
    try {
      await screen.getByTestId('nav-browse').waitFor();
      assert.equal(await screen.locator('[data-testid="sidebar"] [title]').count(), 0);
      await screen.setViewportSize({ width: 1100, height: 700 });
      await screen.getByTestId('nav-browse').hover();
      assert.equal(await screen.getByTestId('sidebar-tip').count(), 0);
      await screen.setViewportSize({ width: 600, height: 700 });
      const items = ['nav-browse', 'nav-modpacks', 'nav-settings', 'nav-admin', 'sign-in'];
      for (const [i, id] of items.entries()) {
        await screen.getByTestId(id).hover();
        const tip = screen.getByTestId('sidebar-tip');
        await tip.waitFor();
        assert.equal(await tip.innerText(), await screen.getByTestId(id).getAttribute('aria-label'));
        const box = await tip.boundingBox();
        const own = await screen.getByTestId(id).boundingBox();
        assert.ok(box.x >= own.x + own.width, `${id}: tip ${JSON.stringify(box)} on the item ${JSON.stringify(own)}`);
        assert.ok(box.y < own.y + own.height && box.y + box.height > own.y, `${id}: tip not level with the item`);
        if (i + 1 < items.length) {
          const next = await screen.getByTestId(items[i + 1]).boundingBox();
          const covers = box.x < next.x + next.width && box.x + box.width > next.x &&
            box.y < next.y + next.height && box.y + box.height > next.y;
          assert.ok(!covers, `${id}: tip ${JSON.stringify(box)} covers ${items[i + 1]} ${JSON.stringify(next)}`);
        }
      }
      await screen.mouse.move(500, 400);
      await screen.getByTestId('sidebar-tip').waitFor({ state: 'detached' });
      assert.deepEqual(screenProblems, []);
    } finally {
      await screen.close();
    }
  });

  test('a screenshot of the page is saved', async () => {
    const file = path.join(artifacts, 'webhost-page.png');
    await page.screenshot({ path: file, fullPage: true, animations: 'disabled' });
    assert.ok((await readFile(file)).length > 0);
  });

  test('the page stayed free of console errors and on loopback', () => {
    assert.deepEqual(problems, []);
    assert.deepEqual(leaks, []);
  });
});
