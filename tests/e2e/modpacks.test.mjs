// The modpacks screen in Chromium against the real instance and catalogue
// commands: an installed instance on disk, and page-fakes standing in for
// the Modrinth catalogue.
import assert from 'node:assert/strict';
import { mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { guardNetwork, launchBrowser, openPage, startPageFakes, startWebhost } from './harness.mjs';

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
    await page.waitForFunction(() => document.querySelector('[data-testid="modpacks-error"]')?.textContent === 'Launch: no active session');
    await q('instance-delete').click();
    await q('instances-empty').waitFor();
    assert.deepEqual(await readdir(path.join(host.dataDir, 'instances')), []);
  });

  test('Modrinth search and a project\'s versions; CurseForge without a key', async () => {
    await q('search-query').fill('fake');
    await q('search-query').press('Enter');
    await q('hit').waitFor();
    assert.equal(await q('hit-meta').textContent(), 'by ann · 1234567 downloads');
    assert.equal(await q('hit').locator('.desc').textContent(), 'A pack <b>made</b> for tests');
    const search = fakes.requests('mr').find((r) => r.path.startsWith('/search?') && r.path.includes('query=fake'));
    assert.ok(search, 'the catalogue was asked');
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
