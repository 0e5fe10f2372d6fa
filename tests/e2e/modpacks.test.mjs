// The modpacks screen in Chromium against the real instance and catalogue
// commands: an installed instance on disk, and page-fakes standing in for
// the Modrinth catalogue.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { guardNetwork, invokeIn, launchBrowser, openPage, startPageFakes, startWebhost } from './harness.mjs';

const artifacts = process.env.TARNAVEL_ARTIFACTS || '/tmp';

const hit = { project_id: 'fakepack', slug: 'fake-pack', title: 'Fake Pack', author: 'ann', description: 'A pack <b>made</b> for tests',
  icon_url: '', downloads: 1234567 };
const mrVersion = { id: 'v1', name: 'Fake Pack 1.0', version_type: 'release', game_versions: ['1.20.1'], loaders: ['fabric'],
  files: [{ filename: 'fake.mrpack', url: 'https://127.0.0.1:1/fake.mrpack', primary: true, hashes: {} }],
  date_published: '2024-01-01T00:00:00Z' };

describe('modpacks screen against page-fakes', () => {
  let fakes, host, chromium, leaks, page, problems;
  const q = (id) => page.locator(`[data-testid="${id}"]`);
  const shot = (name) => page.screenshot({ path: path.join(artifacts, name), animations: 'disabled' });

  before(async () => {
    fakes = await startPageFakes({ mr: 'http' });
    fakes.route('mr', 'GET', '/search', { json: { hits: [hit] } });
    fakes.route('mr', 'GET', '/project/fakepack/version', { json: [mrVersion] });
    await fakes.settle();
    host = await startWebhost([], { endpoints: { modrinthApi: fakes.base('mr') } });
    const folder = path.join(host.dataDir, 'instances', 'test-pack-1-0');
    await mkdir(folder, { recursive: true });
    await writeFile(path.join(folder, 'instance.json'), JSON.stringify({
      slug: 'test-pack-1-0', name: 'Test Pack', version: '1.0', source: 'modrinth', sourceId: 'fakepack',
      mcVersion: '1.20.1', loader: 'fabric', loaderVersion: '0.15.0', iconUrl: null, gameDir: path.join(folder, '.minecraft'), mods: 2,
    }, null, 2));
    chromium = await launchBrowser();
    leaks = await guardNetwork(chromium.browser);
    ({ page, problems } = await openPage(chromium.browser, `${host.url}modpacks`));
  });

  after(async () => {
    await chromium?.close();
    await host?.stop();
    await fakes?.stop();
  });

  test('the installed instance: its card, Play without a session, delete without a question', async () => {
    await q('instance').waitFor();
    assert.equal(await q('instance-name').textContent(), 'Test Pack');
    assert.equal(await q('instance-meta').textContent(), '1.0 · fabric 0.15.0');
    assert.equal(await q('instance-game').textContent(), 'MC 1.20.1 · 2 mods');
    await shot('webhost-modpacks-library.png');
    await q('instance-play').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="instance-failure"]')?.textContent.includes('You are not signed in.'));
    await q('instance-retry').waitFor();
    // Deleting asks first, naming the instance and its worlds.
    await q('instance-delete').click();
    assert.match(await q('confirm-message').textContent(), /^Delete ".+" and the 0 worlds it holds\?/);
    await shot('webhost-modpacks-delete-confirm.png');
    await q('confirm-delete').click();
    await q('instances-empty').waitFor();
    assert.deepEqual(await readdir(path.join(host.dataDir, 'instances')), []);
  });

  test('Modrinth search and a project\'s versions; CurseForge without a key', async () => {
    await q('search-query').fill('fake');
    await q('search-query').press('Enter');
    await q('hit').waitFor();
    assert.equal(await q('hit-meta').textContent(), 'by ann · 1234567 downloads');
    assert.equal(await q('hit').locator('.desc').textContent(), 'A pack <b>made</b> for tests');
    // A fake prints its request record after answering, so the record may trail the answer.
    const asked = () => fakes.requests('mr').some((r) => r.path.startsWith('/search?') && r.path.includes('query=fake'));
    for (let i = 0; i < 50 && !asked(); i++) await new Promise((r) => setTimeout(r, 20));
    assert.ok(asked(), JSON.stringify(fakes.requests('mr')));
    await q('hit').click();
    await q('version').waitFor();
    assert.equal(await q('version-meta').textContent(), 'release · 1.20.1 · fabric');
    await shot('webhost-modpacks-search.png');

    const chip = q('source-curseforge');
    assert.equal(await chip.getAttribute('title'), 'Needs an API key — add it in Settings');
    assert.equal(await chip.locator('.ti-key-off').count(), 1);
    await chip.click();
    await q('search').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="modpacks-error"]')?.textContent.startsWith('Search: '));
    assert.equal(await q('modpacks-error').textContent(), 'Search: CurseForge API key missing — add it in Settings');
    assert.equal(await q('hits').count(), 0);
    assert.deepEqual(leaks, []);
    assert.deepEqual(problems, []);
  });
});

// A .mrpack of two tiny mod files on the fake file server, and one override.
function makePack(file, files) {
  const index = {
    formatVersion: 1, game: 'minecraft', versionId: '1.0', name: 'Test Pack', summary: 'two mods',
    files: files.map(({ name, body, url, server }) => ({
      path: `mods/${name}`, hashes: { sha1: createHash('sha1').update(body).digest('hex') },
      env: { client: 'required', server: server ?? 'required' }, downloads: [url], fileSize: body.length,
    })),
    dependencies: { minecraft: '1.20.1', 'fabric-loader': '0.15.0' },
  };
  const script = [
    'import sys, zipfile',
    'with zipfile.ZipFile(sys.argv[1], "w") as z:',
    '    z.writestr("modrinth.index.json", sys.argv[2])',
    '    z.writestr("overrides/config/test.txt", "from the pack")',
  ].join('\n');
  execFileSync('python3', ['-c', script, file, JSON.stringify(index)]);
}

describe('modpacks screen: importing a pack archive', () => {
  let fakes, host, chromium, leaks, page, problems, work;
  const q = (id) => page.locator(`[data-testid="${id}"]`);
  const shot = (name) => page.screenshot({ path: path.join(artifacts, name), animations: 'disabled' });

  before(async () => {
    fakes = await startPageFakes({ files: 'http', dir: 'https' });
    fakes.route('dir', 'POST', '/auth/session', { json: { token: 'vq_e2e' } });
    fakes.route('dir', 'GET', '/servers', { json: { servers: [
      { id: 's1', name: 'Survival', description: null, bannerUrl: null, tags: [], minecraftVersion: '1.20.1', loader: 'fabric',
        manifestUrl: `${fakes.base('files')}/servers/s1/manifest`, visibility: 'public', isOwner: true, isAdmin: false, isManual: false },
    ] } });
    const files = [{ name: 'alpha.jar', body: 'alpha mod', server: 'unsupported' }, { name: 'beta.jar', body: 'beta mod' }];
    for (const f of files) {
      f.url = `${fakes.base('files')}/mods/${f.name}`;
      fakes.route('files', 'GET', `/mods/${f.name}`, { body: f.body });
    }
    await fakes.settle();
    work = await mkdtemp(path.join(tmpdir(), 'tarnavel-e2e-pack-'));
    const archive = path.join(work, 'test.mrpack');
    makePack(archive, files);
    host = await startWebhost(['--pick', archive], { settings: {
      directory_url: fakes.base('dir'), game_dir: path.join(work, 'game'), memory_min_mb: 1024, memory_max_mb: 4096,
      width: 1280, height: 720, fullscreen: false, java_path: null, jvm_args: '', close_on_launch: false,
      last_played_server_id: null, accent: null, theme_pack: null, manual_servers: [], extra_directory_urls: [],
    }, endpoints: { primaryDirectory: fakes.base('dir'), extraCaPem: fakes.caPem } });
    chromium = await launchBrowser();
    leaks = await guardNetwork(chromium.browser);
    ({ page, problems } = await openPage(chromium.browser, `${host.url}modpacks`));
  });

  after(async () => {
    await chromium?.close();
    await host?.stop();
    await fakes?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  test('the wizard installs it on this PC and the card reads its game version and mods', async () => {
    await q('instances-empty').waitFor();
    await q('import-pack').click();
    await q('wizard').waitFor();
    assert.equal(await q('wizard-files').textContent(), '2 files · with overrides');
    assert.equal(await q('wizard-pack').textContent(), 'modrinth · MC 1.20.1 · fabric 0.15.0');
    await shot('webhost-modpacks-summary.png');
    await q('wizard-continue').click();
    await q('wizard-result').waitFor({ timeout: 30000 });
    assert.equal(await q('wizard-result').textContent(), 'Installed instance "Test Pack" (2 mods)');
    const log = await q('wizard-log').locator('.mp-line').allTextContents();
    assert.ok(log.includes('[download] 0/2 Preparing downloads'), log.join('\n'));
    await shot('webhost-modpacks-done.png');
    await q('wizard-done').click();
    await q('instance').waitFor();
    assert.equal(await q('instance-game').textContent(), 'MC 1.20.1 · 2 mods');
    const [slug] = await readdir(path.join(host.dataDir, 'instances'));
    const info = JSON.parse(await readFile(path.join(host.dataDir, 'instances', slug, 'instance.json'), 'utf8'));
    assert.deepEqual([info.name, info.mods, info.mcVersion], ['Test Pack', 2, '1.20.1']);
    assert.deepEqual(leaks, []);
    assert.deepEqual(problems, []);
  });

  test('after the administration list, a server target scans the pack and reviews its mods', async () => {
    await invokeIn(page, 'set_session', { session: { access_token: 'e2e-token', refresh_token: '', username: 'Steve',
      uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 } });
    await page.goto(`${host.url}admin`);
    await q('admin-row').waitFor();
    await q('nav-modpacks').click();
    await q('import-pack').click();
    await q('wizard').waitFor();
    await q('target-server').click();
    assert.equal(await q('wizard-continue').isDisabled(), true);
    await q('wizard-server').click();
    await q('wizard-continue').click();
    await q('review-label').waitFor({ timeout: 30000 });
    assert.equal(await q('review-label').textContent(), 'Server deploy review — 2 mods');
    assert.equal(await q('verdict').count(), 2);
    const alpha = q('verdict').filter({ hasText: 'mods/alpha.jar' });
    assert.equal(await alpha.locator('[data-testid="verdict-reason"]').textContent(), 'declared client-only by the pack');
    assert.equal(await alpha.locator('[data-testid="verdict-badge"]').textContent(), 'client');
    await shot('webhost-modpacks-review.png');
    await q('wizard-back').click();
    assert.equal(await q('wizard-server').getAttribute('class').then((c) => c.includes('on')), true);

    // A second scan, then the dialog closed: the scan's progress lines are
    // shown in the launcher log card.
    await q('wizard-continue').click();
    await q('review-label').waitFor({ timeout: 30000 });
    await q('wizard-close').click();
    await q('launcher-log').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="log-line"]').length > 0);
    assert.equal(await q('wizard').count(), 0);
    await shot('webhost-modpacks-log.png');
    assert.deepEqual(leaks, []);
    assert.deepEqual(problems, []);
  });
});
