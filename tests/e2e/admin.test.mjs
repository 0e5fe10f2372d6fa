// The administration screens in Chromium against the real directory and
// file-host commands, with page-fakes standing in for an https directory
// and an https file host on the test CA.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { guardNetwork, invokeIn, launchBrowser, openPage, startPageFakes, startWebhost } from './harness.mjs';

const artifacts = process.env.TARNAVEL_ARTIFACTS || '/tmp';
const session = { access_token: 'e2e-token', refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };

function listing(id, changes) {
  return {
    id, name: id, description: null, bannerUrl: null, tags: [], minecraftVersion: '1.19.2', loader: 'forge',
    manifestUrl: '', visibility: 'public', isOwner: true, isAdmin: false, isManual: false, ...changes,
  };
}

describe('administration screens against page-fakes', () => {
  let fakes, host, chromium, leaks, page, problems;

  before(async () => {
    fakes = await startPageFakes({ dir: 'https', mirror: 'https', files: 'https' });
    const manifestUrl = `${fakes.base('files')}/servers/s1/manifest`;
    const servers = [
      listing('s1', { name: 'Survie', manifestUrl, tags: ['survival'] }),
      listing('helper', { name: 'Helped', isOwner: false, isAdmin: true, visibility: 'private',
        manifestUrl: `${fakes.base('files')}/servers/helper/manifest` }),
      listing('other', { name: 'Not Mine', isOwner: false, manifestUrl }),
    ];
    fakes.route('dir', 'POST', '/auth/session', { json: { token: 'vq_e2e' } });
    fakes.route('dir', 'GET', '/servers', { json: { servers } });
    // The mirror holds the same listing and refuses changes to it.
    fakes.route('mirror', 'POST', '/auth/session', { json: { token: 'vq_mirror' } });
    fakes.route('mirror', 'GET', '/servers', { json: { servers: [servers[0]] } });
    fakes.route('mirror', 'PATCH', '/servers/s1', { status: 500, body: 'mirror refused' });
    fakes.route('mirror', 'DELETE', '/servers/s1', { status: 204, body: '' });
    fakes.route('dir', 'PATCH', '/servers/s1', { json: { ...servers[0], name: 'Survie Plus', tags: ['a', 'b'] } });
    fakes.route('dir', 'DELETE', '/servers/s1', { status: 204, body: '' });
    fakes.route('files', 'GET', '/servers', { json: { servers: [{ id: 's1', name: 'Survie' }, { id: 'p2', name: 'Pack Two' }] } });
    const created = listing('new1', { name: 'Été Survie #2', loader: 'neoforge', tags: ['x', 'y'], manifestUrl });
    for (const dir of ['dir', 'mirror']) {
      fakes.route(dir, 'POST', '/servers', { json: created, delayMs: 200 });
      fakes.route(dir, 'GET', '/servers/new1/whitelist', { json: { players: [] } });
      fakes.route(dir, 'GET', '/servers/new1/admins', { json: { admins: [], owner_uuid: session.uuid } });
    }
    fakes.route('dir', 'GET', '/hosts', { json: { hosts: [fakes.base('files')] } });
    fakes.route('dir', 'GET', '/servers/s1/whitelist', { json: { players: [
      { uuid: '11111111111111111111111111111111', username: 'Alex' },
      { uuid: '22222222222222222222222222222222', username: null },
    ] } });
    fakes.route('dir', 'GET', '/servers/helper/whitelist', { json: { players: [] } });
    fakes.route('dir', 'GET', '/servers/s1/admins', { json: {
      admins: [{ uuid: '33333333333333333333333333333333', username: 'Builder' }],
      owner_uuid: session.uuid, owner_username: 'Steve' } });
    fakes.route('files', 'GET', '/servers/s1/manifest', { json: {
      name: 'Survie', address: '127.0.0.1', port: 25565,
      minecraft: { version: '1.19.2', loader: { type: 'forge', version: '43.2.0' } }, files: [] } });
    fakes.route('files', 'GET', '/admin/servers/s1/fs', { json: { entries: [
      { name: 'mods', dir: true, size: 0, mtime: '2026-12-01T10:00:00Z' },
      { name: 'config', dir: true, size: 0, mtime: '2026-12-01T10:00:00Z' },
      { name: 'server.properties', dir: false, size: 1536, mtime: '2026-12-01T10:00:00Z' },
    ] } });
    fakes.route('files', 'POST', '/admin/servers/s1/fs/upload', { json: { ok: true } });
    fakes.route('files', 'GET', '/admin/servers/s1/fs/read', { json: { content: 'motd=Survie\nmax-players=20\n' } });
    await fakes.settle();
    const settings = {
      directory_url: fakes.base('dir'), game_dir: '/tmp/game', memory_min_mb: 1024, memory_max_mb: 4096,
      width: 1280, height: 720, fullscreen: false, java_path: null, jvm_args: '', close_on_launch: false,
      last_played_server_id: null, accent: null, theme_pack: null, manual_servers: [],
      extra_directory_urls: [fakes.base('mirror')],
    };
    host = await startWebhost([], { settings, endpoints: { primaryDirectory: fakes.base('dir'), extraCaPem: fakes.caPem } });
    chromium = await launchBrowser();
    leaks = await guardNetwork(chromium.browser);
    ({ page, problems } = await openPage(chromium.browser, host.url));
  });

  after(async () => {
    await chromium?.close();
    await host?.stop();
    await fakes?.stop();
  });

  // Screens fade in when entered: the shot waits for that to end.
  const shot = async (name) => {
    await page.waitForFunction(() => document.getAnimations().every((a) =>
      a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
    await page.screenshot({ path: path.join(artifacts, name), animations: 'disabled' });
  };
  // A fake reports a request once it has answered it, so the page can be a
  // step ahead of the record: wait for it.
  const seenBy = async (fake, wanted) => {
    for (let i = 0; i < 100 && !fakes.requests(fake).some(wanted); i++) await new Promise((r) => setTimeout(r, 50));
    return fakes.requests(fake).some(wanted);
  };
  const texts = (id) => page.locator(`[data-testid="${id}"]`).allTextContents();

  test('my servers: the owned and administered listings with their whitelist counts', async () => {
    await invokeIn(page, 'set_session', { session });
    await page.goto(`${host.url}admin`);
    await page.waitForSelector('[data-testid="admin-row"]');
    assert.deepEqual(await texts('admin-row-name'), ['Survie', 'Helped']);
    await page.waitForFunction(() => document.querySelector('[data-testid="admin-row-line"]')?.textContent.startsWith('2 '));
    assert.deepEqual(await texts('admin-row-line'),
      ['2 whitelisted player(s) · forge 1.19.2', '0 whitelisted player(s) · forge 1.19.2']);
    await shot('webhost-admin-list.png');
    await page.click('[data-testid="admin-advanced"]');
    await page.fill('[data-testid="new-name"]', 'Été Survie #2');
    await shot('webhost-admin-new-server.png');
    await page.click('[data-testid="new-cancel"]');
    assert.equal(await page.locator('[data-testid="new-server-dialog"]').count(), 0);
  });

  const box = (id) => page.locator(`[data-testid="${id}"]`).boundingBox();
  const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

  test('the new-server dialog fits the window: actions and name in view, its error shown once', async () => {
    // In view and on top: the element's middle is inside the viewport and no
    // other box (nor a scrolled-away body) covers it.
    const seen = (id) => page.locator(`[data-testid="${id}"]`).evaluate((el) => {
      const r = el.getBoundingClientRect();
      const x = r.x + r.width / 2;
      const y = r.y + r.height / 2;
      return x >= 0 && y >= 0 && r.right <= innerWidth && r.bottom <= innerHeight && el.contains(document.elementFromPoint(x, y));
    });
    await page.click('[data-testid="admin-advanced"]');
    for (const id of ['new-name', 'new-cancel', 'new-create']) assert.ok(await seen(id), id);
    // The banner preview makes the dialog as tall as it gets.
    await page.fill('[data-testid="new-banner"]', `${host.url}halloween-print.png`);
    await page.waitForSelector('[data-testid="new-banner-preview"]');
    for (const id of ['new-cancel', 'new-create']) assert.ok(await seen(id), id);
    await page.click('[data-testid="new-create"]');
    await page.waitForSelector('[data-testid="new-error"]');
    assert.ok(await seen('new-error'));
    // Once on the page; the live region reads it out beside.
    assert.equal(await page.locator('[data-testid="main"]').getByText('Server name is required.').count(), 1);
    await shot('webhost-admin-new-server-error.png');
    await page.click('[data-testid="new-cancel"]');
  });

  test('detail: overview, admins, and the files tab listing the root and reading a file', async () => {
    await page.locator('[data-testid="admin-manage"]').first().click();
    await page.waitForURL((url) => url.pathname === '/admin/s1');
    await page.waitForSelector('[data-testid="detail-title"]');
    assert.equal(await page.inputValue('[data-testid="detail-tags"]'), 'survival');
    await shot('webhost-admin-overview.png');
    await page.click('[data-testid="tab-admins"]');
    await page.waitForSelector('[data-testid="admins-row"]');
    assert.equal((await page.locator('[data-testid="owner-row"]').textContent()).includes('Steve'), true);
    await shot('webhost-admin-admins.png');

    await page.click('[data-testid="tab-files"]');
    await page.waitForSelector('[data-testid="files-name"], [data-testid="files-error"]');
    assert.deepEqual(await texts('files-error'), []);
    assert.deepEqual(await texts('files-name'), ['mods', 'config', 'server.properties']);
    assert.deepEqual(await texts('files-crumb'), ['files']);
    await page.locator('[data-testid="files-name"]', { hasText: 'server.properties' }).click();
    await page.waitForSelector('[data-testid="files-editor"]');
    assert.equal(await page.inputValue('[data-testid="files-editor-text"]'), 'motd=Survie\nmax-players=20\n');
    assert.ok(await seenBy('files', (r) => r.path === '/admin/servers/s1/fs?path='));
    assert.ok(await seenBy('files', (r) => r.path === '/admin/servers/s1/fs/read?path=server.properties'));
    await shot('webhost-admin-files-editor.png');

    // Upload is read out as what it does; its label says it short.
    const upload = page.getByRole('button', { name: 'Upload file', exact: true });
    assert.equal((await upload.textContent()).trim(), 'Upload');
    // A cancelled picker sends nothing; a picked file goes up into the folder shown.
    await page.click('[data-testid="files-upload"]');
    await page.locator('[data-testid="files-name"]', { hasText: 'mods' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="files-crumb"]').length === 2);
    const local = path.join(host.root, 'pack-extra.jar');
    await writeFile(local, 'jar bytes');
    host.pick(local);
    await new Promise((r) => setTimeout(r, 100));
    await page.click('[data-testid="files-upload"]');
    assert.ok(await seenBy('files', (r) => r.method === 'POST' && r.path === '/admin/servers/s1/fs/upload?path=mods'));
    assert.equal(fakes.requests('files').filter((r) => r.method === 'POST').length, 1);
    await page.waitForFunction(() => !document.querySelector('[data-testid="files-loading"]'));
    await page.locator('[data-testid="files-crumb"]').first().click();
    await page.locator('[data-testid="files-name"]', { hasText: 'server.properties' }).click();
    await page.waitForSelector('[data-testid="files-editor"]');

    await page.locator('[data-testid="files-row"]').first().hover();
    await page.locator('[data-testid="files-delete"]').first().click();
    assert.equal(await page.locator('[data-testid="confirm-message"]').textContent(), 'Delete "mods"?');
    await shot('webhost-admin-confirm.png');
    await page.click('[data-testid="confirm-cancel"]');
    assert.ok(!fakes.requests('files').some((r) => r.method === 'DELETE'));
    assert.deepEqual(leaks, []);
    assert.deepEqual(problems, []);
  });

  test('save reaches every directory and reports the refusing one; delete leaves for my servers', async () => {
    await page.click('[data-testid="tab-overview"]');
    await page.fill('[data-testid="detail-name"]', 'Survie Plus');
    await page.fill('[data-testid="detail-tags"]', 'a, ,b ,,');
    await page.click('[data-testid="detail-save"]');
    await page.waitForSelector('[data-testid="detail-error"]');
    const error = await page.locator('[data-testid="detail-error"]').textContent();
    assert.ok(error.startsWith('Saved, but some replicas failed: ') && error.includes('mirror refused'), error);
    // The texts keep to their own line: nothing covers the fields, the buttons stay on one line.
    const [errorBox, tagsBox, saveBox, resetBox] = await Promise.all(
      ['detail-error', 'detail-tags', 'detail-save', 'detail-reset'].map(box));
    assert.ok(!overlap(errorBox, tagsBox), JSON.stringify([errorBox, tagsBox]));
    assert.ok(errorBox.y + errorBox.height <= saveBox.y, JSON.stringify([errorBox, saveBox]));
    assert.equal(Math.round(saveBox.height), Math.round(resetBox.height));
    assert.equal(Math.round(saveBox.y), Math.round(resetBox.y));
    await shot('webhost-admin-saved-partly.png');
    assert.equal(await page.locator('[data-testid="detail-title"]').textContent(), 'Survie Plus');
    assert.ok(await seenBy('dir', (r) => r.method === 'PATCH'));
    const patch = fakes.requests('dir').find((r) => r.method === 'PATCH');
    assert.deepEqual(JSON.parse(patch.body), { name: 'Survie Plus', description: null, bannerUrl: null,
      visibility: 'public', minecraftVersion: '1.19.2', loader: 'forge', tags: ['a', 'b'] });

    await page.click('[data-testid="detail-delete"]');
    assert.equal(await page.locator('[data-testid="confirm-message"]').textContent(),
      'Delete "Survie Plus" from every directory? This cannot be undone.');
    await page.click('[data-testid="confirm-delete"]');
    await page.waitForURL((url) => url.pathname === '/admin');
    assert.deepEqual(await texts('admin-row-name'), ['Helped']);
    assert.ok(await seenBy('mirror', (r) => r.method === 'DELETE' && r.path === '/servers/s1'));
    assert.deepEqual(leaks, []);
    assert.deepEqual(problems, []);
  });

  test('a new listing: one request on a double click, sent trimmed and split, opening its whitelist', async () => {
    await page.click('[data-testid="admin-advanced"]');
    await page.fill('[data-testid="new-name"]', '  Été Survie #2  ');
    await page.fill('[data-testid="new-manifest"]', `${fakes.base('files')}/servers/s1/manifest`);
    await page.fill('[data-testid="new-tags"]', ' x ,, y,');
    await page.selectOption('[data-testid="new-loader"]', 'NeoForge');
    await page.dblclick('[data-testid="new-create"]');
    await page.waitForURL((url) => url.pathname === '/admin/new1' && url.search === '?tab=whitelist');
    assert.ok(await seenBy('dir', (r) => r.method === 'POST' && r.path === '/servers'));
    const posts = fakes.requests('dir').filter((r) => r.method === 'POST' && r.path === '/servers');
    assert.equal(posts.length, 1);
    assert.deepEqual(JSON.parse(posts[0].body), { name: 'Été Survie #2', description: null, bannerUrl: null,
      manifestUrl: `${fakes.base('files')}/servers/s1/manifest`, visibility: 'public', minecraftVersion: '1.20.1',
      loader: 'neoforge', tags: ['x', 'y'] });
    await page.waitForSelector('[data-testid="tab-whitelist"].on');
    assert.deepEqual(leaks, []);
    assert.deepEqual(problems, []);
  });

  test('publishing a file host lists its new servers and names the ones already listed', async () => {
    await page.click('[data-testid="detail-back"]');
    await page.waitForURL((url) => url.pathname === '/admin');
    await page.fill('[data-testid="publish-address"]', '   ');
    assert.equal(await page.locator('[data-testid="publish"]').isDisabled(), true);
    await page.fill('[data-testid="publish-address"]', `  ${fakes.base('files')}  `);
    await page.click('[data-testid="publish"]');
    await page.waitForSelector('[data-testid="publish-note"], [data-testid="admin-error"]');
    assert.deepEqual(await texts('admin-error'), []);
    assert.equal(await page.locator('[data-testid="publish-note"]').textContent(),
      '1 server(s) published on all directories · already listed: Survie');
    await page.waitForFunction(() => document.querySelector('[data-testid="publish-address"]').value === '', null, { timeout: 3000 });
    assert.deepEqual(leaks, []);
    assert.deepEqual(problems, []);
  });
});
