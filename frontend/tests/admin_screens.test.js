import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { installShell, removeShell } from './fake_shell.js';
import AdminList from '../screens/admin/AdminList.svelte';
import AdminDetail from '../screens/admin/AdminDetail.svelte';
import Modpacks from '../screens/modpacks/Modpacks.svelte';
import { childPath, serverSlug, trail, updateFields } from '../screens/admin/admin.js';
import { defaultSettings, FILE_HOST } from '../shell/defaults.js';
import { navigate } from '../shell/router.js';
import {
  adminServer,
  adminServers,
  adminServersLoaded,
  pathname,
  preselectedDeployServer,
  query,
  session,
  settings,
} from '../shell/stores.js';

let app;
let target;
const q = (id) => target.querySelector(`[data-testid="${id}"]`);
const all = (id) => [...target.querySelectorAll(`[data-testid="${id}"]`)];
const player = () => ({ access_token: 'tok', refresh_token: '', username: 'Steve', uuid: 'u1', expires_at: 4e9 });

function listing(id, changes = {}) {
  return {
    id,
    name: id,
    description: null,
    bannerUrl: null,
    tags: [],
    minecraftVersion: '1.19.2',
    loader: 'forge',
    manifestUrl: `https://files.test/servers/${id}/manifest`,
    visibility: 'public',
    isOwner: true,
    isAdmin: false,
    isManual: false,
    sourceDirectory: null,
    ...changes,
  };
}

async function settle() {
  for (let i = 0; i < 8; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
}

function mountScreen(Component, props = {}) {
  target = document.createElement('div');
  document.body.append(target);
  app = mount(Component, { target, props });
  flushSync();
}

function type(id, value) {
  const el = q(id);
  if (el.tagName === 'SELECT') for (const o of el.options) o.selected = o.value === value;
  else el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
  flushSync();
}

const click = (id) => {
  q(id).click();
  flushSync();
};

afterEach(() => {
  if (app) unmount(app);
  app = null;
  target?.remove();
  removeShell();
  session.set(null);
  settings.set(null);
  adminServer.set(null);
  adminServers.set([]);
  adminServersLoaded.set(false);
  preselectedDeployServer.set(null);
  navigate('/');
  vi.useRealTimers();
});

describe('administration helpers', () => {
  it('server slugs', () => {
    const cases = [
      ['--Été 2024--', 't-2024'],
      ['****', 'server'],
      ['', 'server'],
      ['a--b', 'a-b'],
      ['A_B', 'a-b'],
      ['ÉTÉ x', 't-x'],
      ['  My Cool Server!  ', 'my-cool-server'],
    ];
    for (const [name, slug] of cases) expect(serverSlug(name), name).toBe(slug);
  });

  it('trail and child paths', () => {
    expect(trail('')).toEqual([{ label: 'files', path: '' }]);
    expect(trail('mods/extra').map((c) => [c.label, c.path])).toEqual([
      ['files', ''],
      ['mods', 'mods'],
      ['extra', 'mods/extra'],
    ]);
    expect(childPath('', 'server.properties')).toBe('server.properties');
    expect(childPath('config', 'server.properties')).toBe('config/server.properties');
  });

  it('update fields keep their order, trim, and turn empties into null', () => {
    const f = updateFields({
      name: ' S ',
      description: '  ',
      banner: '',
      visibility: 'public',
      version: ' 1.20 ',
      loader: 'quilt',
      tags: 'a, ,b ,,c',
    });
    expect(Object.keys(f)).toEqual([
      'name',
      'description',
      'bannerUrl',
      'visibility',
      'minecraftVersion',
      'loader',
      'tags',
    ]);
    expect(f).toEqual({
      name: 'S',
      description: null,
      bannerUrl: null,
      visibility: 'public',
      minecraftVersion: '1.20',
      loader: 'quilt',
      tags: ['a', 'b', 'c'],
    });
  });
});

describe('administration list', () => {
  it('signed out shows only the sign-in note and no Advanced button', () => {
    installShell({});
    mountScreen(AdminList);
    expect(q('admin-signed-out').textContent).toBe('Sign in to manage servers.');
    expect(q('admin-advanced')).toBeNull();
    expect(q('publish')).toBeNull();
  });

  it('keeps administered listings, drops manual ones, and fills whitelist counts when they answer', async () => {
    let answerWhitelist;
    const shell = installShell({
      load_settings: defaultSettings(),
      list_servers: {
        servers: [
          listing('adm', { isOwner: false, isAdmin: true }),
          listing('man', { isManual: true }),
          listing('other', { isOwner: false }),
        ],
      },
      list_whitelist: () =>
        new Promise((r) => {
          answerWhitelist = r;
        }),
    });
    session.set(player());
    mountScreen(AdminList);
    await settle();
    expect(all('admin-row-name').map((e) => e.textContent)).toEqual(['adm']);
    expect(q('admin-row-line').textContent).toBe('0 whitelisted player(s) · forge 1.19.2');
    answerWhitelist([{ uuid: 'a' }, { uuid: 'b' }]);
    await settle();
    expect(q('admin-row-line').textContent).toBe('2 whitelisted player(s) · forge 1.19.2');
    // Coming back shows the stored list without asking again.
    unmount(app);
    target.remove();
    mountScreen(AdminList);
    await settle();
    expect(shell.names().filter((n) => n === 'list_servers')).toHaveLength(1);
  });

  it('after Modpacks loaded the list, My servers shows the whitelist counts from that one load', async () => {
    const shell = installShell({
      load_settings: defaultSettings(),
      pack_instances: [],
      has_curseforge_key: false,
      list_servers: { servers: [listing('mine')] },
      list_whitelist: [{ uuid: 'a' }, { uuid: 'b' }],
    });
    settings.set(defaultSettings());
    session.set(player());
    mountScreen(Modpacks);
    await settle();
    unmount(app);
    target.remove();
    mountScreen(AdminList);
    await settle();
    expect(q('admin-row-line').textContent).toBe('2 whitelisted player(s) · forge 1.19.2');
    expect(shell.names().filter((n) => n === 'list_servers')).toHaveLength(1);
  });

  it('two directories listing different servers under one id both show', async () => {
    installShell({
      load_settings: defaultSettings(),
      list_servers: { servers: [listing('same', { name: 'First' }), listing('same', { name: 'Second' })] },
      list_whitelist: [],
    });
    session.set(player());
    mountScreen(AdminList);
    await settle();
    expect(all('admin-row-name').map((e) => e.textContent)).toEqual(['First', 'Second']);
  });

  it('publish notes, and a blank address keeps the button disabled', async () => {
    const cases = [
      [
        { published: [listing('p1')], skipped: ['s1'], errors: ['e1', 'e2'] },
        '1 server(s) published on all directories · already listed: s1 · errors: e1 | e2',
      ],
      [{ published: [], skipped: [], errors: [] }, 'Nothing to publish'],
    ];
    for (const [report, note] of cases) {
      installShell({ list_servers: { servers: [] }, publish_backend: report });
      settings.set(defaultSettings());
      session.set(player());
      mountScreen(AdminList);
      await settle();
      type('publish-address', '   ');
      expect(q('publish').disabled).toBe(true);
      type('publish-address', ' https://host.test ');
      click('publish');
      await settle();
      expect(q('publish-note').textContent).toBe(note);
      expect(q('publish-address').value).toBe('');
      unmount(app);
      app = null;
      target.remove();
      adminServersLoaded.set(false);
    }
  });

  it('a published listing already in the list takes its place instead of showing twice', async () => {
    installShell({ publish_backend: { published: [listing('b', { name: 'B new' })], skipped: [], errors: [] } });
    settings.set(defaultSettings());
    session.set(player());
    adminServersLoaded.set(true);
    adminServers.set([
      { listing: listing('a'), whitelist_count: 1 },
      { listing: listing('b'), whitelist_count: 2 },
    ]);
    mountScreen(AdminList);
    type('publish-address', 'https://host.test');
    click('publish');
    await settle();
    expect(all('admin-row-name').map((e) => e.textContent)).toEqual(['B new', 'a']);
  });

  it('creates a listing from the dialog once, even on a double click', async () => {
    let answer;
    const shell = installShell({
      list_servers: { servers: [] },
      create_server: () =>
        new Promise((r) => {
          answer = r;
        }),
    });
    settings.set(defaultSettings());
    session.set(player());
    mountScreen(AdminList);
    await settle();
    click('admin-advanced');
    click('new-create');
    expect(q('new-error').textContent).toBe('Server name is required.');
    type('new-name', '  Été Survie #2  ');
    type('new-tags', ' x ,, y,');
    type('new-loader', 'neoforge');
    click('new-create');
    click('new-create');
    await settle();
    const sent = shell.calls.filter((c) => c.name === 'create_server');
    expect(sent).toHaveLength(1);
    expect(sent[0].args.server).toEqual({
      name: 'Été Survie #2',
      description: null,
      bannerUrl: null,
      manifestUrl: `${FILE_HOST}/servers/t-survie-2/manifest`,
      visibility: 'public',
      minecraftVersion: '1.20.1',
      loader: 'neoforge',
      tags: ['x', 'y'],
    });
    answer({ data: listing('new1', { name: 'Été Survie #2' }) });
    await settle();
    expect(get(pathname)).toBe('/admin/new1');
    expect(get(query).get('tab')).toBe('whitelist');
    expect(get(adminServers)[0].listing.id).toBe('new1');
  });
});

function detailShell(extra = {}) {
  return installShell({
    fetch_manifest_with_auth: { icon: 'https://files.test/icon.png', banner: null },
    list_whitelist: [],
    list_admins: { admins: [{ uuid: 'a1', username: 'Alex' }], owner_uuid: 'o1', owner_username: null },
    ...extra,
  });
}

async function openDetail(l, tab = '', extra = {}) {
  const shell = detailShell(extra);
  settings.set(defaultSettings());
  adminServer.set(l);
  session.set(player());
  mountScreen(AdminDetail, { id: l.id, tab });
  await settle();
  return shell;
}

describe('administration detail', () => {
  it('opens the tab named by the route, Overview for anything else', async () => {
    for (const [tab, shown] of [
      ['admins', 'Admins'],
      ['Files', 'Overview'],
      ['', 'Overview'],
      ['whitelist', 'Whitelist'],
    ]) {
      const shell = await openDetail(listing('s'), tab);
      expect(target.querySelector('.tab.on').textContent, tab).toBe(shown);
      expect(shell.names()).not.toContain('list_servers');
      unmount(app);
      app = null;
      target.remove();
    }
  });

  it('saves: blank name refused, tags split, partial failure still saved, quilt kept', async () => {
    const shell = await openDetail(listing('s', { loader: 'quilt', visibility: 'unlisted' }), '', {
      update_server: (args) => ({ data: { ...listing('s'), name: args.fields.name }, errors: ['mirror b: refused'] }),
    });
    type('detail-name', '   ');
    click('detail-save');
    expect(q('detail-error').textContent).toBe('Server name is required.');
    expect(shell.names()).not.toContain('update_server');
    type('detail-name', 'S2');
    type('detail-tags', 'a, ,b ,,c');
    click('detail-save');
    await settle();
    const args = shell.calls.find((c) => c.name === 'update_server').args;
    expect(args.fields.tags).toEqual(['a', 'b', 'c']);
    expect(args.fields.loader).toBe('quilt');
    expect(args.fields.visibility).toBe('unlisted');
    expect(q('detail-error').textContent).toBe('Saved, but some replicas failed: mirror b: refused');
    expect(q('detail-saved').classList.contains('show')).toBe(true);
    expect(q('detail-title').textContent).toBe('S2');
  });

  it('two saves 1,000 ms apart: the note hides 2,000 ms after the first', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const shell = detailShell({ update_server: { data: listing('s'), errors: [] } });
    settings.set(defaultSettings());
    adminServer.set(listing('s'));
    session.set(player());
    mountScreen(AdminDetail, { id: 's', tab: '' });
    await vi.runAllTimersAsync();
    flushSync();
    click('detail-save');
    await vi.advanceTimersByTimeAsync(1000);
    click('detail-save');
    await vi.advanceTimersByTimeAsync(990);
    flushSync();
    expect(q('detail-saved').classList.contains('show')).toBe(true);
    await vi.advanceTimersByTimeAsync(20);
    flushSync();
    expect(q('detail-saved').classList.contains('show')).toBe(false);
    expect(shell.names().filter((n) => n === 'update_server')).toHaveLength(2);
  });

  it('delete asks first; Cancel sends nothing; success leaves for /admin without the server', async () => {
    adminServers.set([{ listing: listing('S'), whitelist_count: 0 }]);
    const shell = await openDetail(listing('S'), '', { delete_server: { errors: [] } });
    click('detail-delete');
    expect(q('confirm-message').textContent).toBe('Delete "S" from every directory? This cannot be undone.');
    click('confirm-cancel');
    expect(q('confirm-dialog')).toBeNull();
    expect(shell.names()).not.toContain('delete_server');
    click('detail-delete');
    click('confirm-delete');
    await settle();
    expect(get(pathname)).toBe('/admin');
    expect(get(adminServers)).toEqual([]);
    expect(get(adminServer)).toBeNull();
  });

  it('a non-owner admin has no danger zone and no admin add row; owner row shows the uuid', async () => {
    await openDetail(listing('s', { isOwner: false, isAdmin: true }), 'admins');
    expect(q('admin-add-row')).toBeNull();
    expect(q('owner-row').textContent).toContain('o1');
    expect(q('admins-remove')).toBeNull();
    click('tab-overview');
    expect(q('danger-zone')).toBeNull();
  });

  it('Enter in the name field adds a whitelisted player and an admin', async () => {
    for (const [tab, field, command] of [
      ['whitelist', 'whitelist-name', 'add_whitelist'],
      ['admins', 'admins-name', 'add_admin'],
    ]) {
      const shell = await openDetail(listing('s'), tab, { [command]: { errors: [] } });
      type(field, ' Alex ');
      q(field).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      await settle();
      expect(shell.calls.filter((c) => c.name === command).map((c) => c.args.username)).toEqual(['Alex']);
      expect(q(field).value).toBe('');
      unmount(app);
      app = null;
      target.remove();
    }
  });

  it('repeated uuids in the whitelist and the admins draw every entry', async () => {
    const twice = [
      { uuid: 'dup', username: 'Alex' },
      { uuid: 'dup', username: 'Sam' },
    ];
    const names = (id) => all(id).map((e) => e.querySelector('.pname').textContent);
    await openDetail(listing('s'), 'whitelist', { list_whitelist: twice });
    expect(names('whitelist-row')).toEqual(['Alex', 'Sam']);
    unmount(app);
    app = null;
    target.remove();
    await openDetail(listing('s'), 'admins', {
      list_admins: { admins: twice, owner_uuid: 'o1', owner_username: null },
    });
    expect(names('admins-row')).toEqual(['Alex', 'Sam']);
  });

  it('pictures: a cancelled dialog changes nothing; a banner upload fills the field and saves nothing', async () => {
    let picked = null;
    const shell = await openDetail(listing('s'), '', {
      pick_image: () => picked,
      upload_server_asset: (args) => `https://files.test/${args.kind}.png`,
    });
    click('detail-banner-upload');
    await settle();
    expect(shell.names()).not.toContain('upload_server_asset');
    expect(q('detail-error')).toBeNull();
    picked = '/tmp/b.png';
    click('detail-banner-upload');
    await settle();
    expect(q('detail-banner').value).toBe('https://files.test/banner.png');
    expect(shell.names()).not.toContain('update_server');
  });
});

describe('files tab', () => {
  const tree = {
    '': [
      { name: 'mods', dir: true, size: 0 },
      { name: 'server.properties', dir: false, size: 1536 },
      { name: 'config', dir: true, size: 0 },
    ],
    mods: [
      { name: 'extra', dir: true, size: 0 },
      { name: 'a.jar', dir: false, size: 5000000 },
    ],
    'mods/extra': [],
    config: [{ name: 'server.properties', dir: false, size: 10 }],
  };

  async function openFiles(extra = {}) {
    const shell = await openDetail(listing('s'), 'files', {
      list_host_fs: (args) => tree[args.path] ?? [],
      read_host_file: (args) => `text of ${args.path}`,
      ...extra,
    });
    return shell;
  }

  const names = () => all('files-name').map((e) => e.textContent);
  const crumbs = () => all('files-crumb').map((e) => e.textContent);
  const openName = async (name) => {
    all('files-name')
      .find((e) => e.textContent === name)
      .click();
    await settle();
  };

  it('lists the root on opening; trail and reads follow the folder', async () => {
    const shell = await openFiles();
    expect(crumbs()).toEqual(['files']);
    expect(names()).toEqual(['mods', 'server.properties', 'config']);
    expect(target.querySelector('.size').nextSibling).toBeDefined();
    await openName('server.properties');
    await openName('mods');
    await openName('extra');
    expect(crumbs()).toEqual(['files', 'mods', 'extra']);
    expect(q('files-empty').textContent).toBe('Empty folder.');
    all('files-crumb')[0].click();
    await settle();
    await openName('config');
    await openName('server.properties');
    expect(q('files-editor-text').value).toBe('text of config/server.properties');
    const reads = shell.calls.filter((c) => c.name === 'read_host_file').map((c) => c.args.path);
    expect(reads).toEqual(['server.properties', 'config/server.properties']);
  });

  it('a repeated name from the host draws every row and the folder stays reachable', async () => {
    await openFiles({
      list_host_fs: (args) =>
        args.path === ''
          ? [
              { name: 'mods', dir: true, size: 0 },
              { name: 'mods', dir: true, size: 0 },
              { name: 'a.txt', dir: false, size: 1 },
            ]
          : (tree[args.path] ?? []),
    });
    expect(names()).toEqual(['mods', 'mods', 'a.txt']);
    await openName('mods');
    expect(crumbs()).toEqual(['files', 'mods']);
    expect(names()).toEqual(['extra', 'a.jar']);
  });

  it('create: blank refused, trimmed folder name, taken file name refused', async () => {
    const shell = await openFiles({ mkdir_host_path: null, write_host_file: null });
    click('files-new-folder');
    type('files-new-name', '   ');
    click('files-create');
    expect(q('files-error').textContent).toBe('Name is required.');
    type('files-new-name', '  plugins  ');
    click('files-create');
    await settle();
    expect(shell.calls.find((c) => c.name === 'mkdir_host_path').args.path).toBe('plugins');
    click('files-new-file');
    type('files-new-name', 'server.properties');
    click('files-create');
    await settle();
    expect(q('files-error').textContent).toBe('A file or folder with that name already exists.');
    expect(shell.names()).not.toContain('write_host_file');
  });

  it('uploads into the folder of the click; delete asks with the name', async () => {
    const shell = await openFiles({ pick_file: '/tmp/x.jar', upload_host_file: null, delete_host_path: null });
    await openName('mods');
    // Read out as what it does; its label says it short.
    expect([q('files-upload').getAttribute('aria-label'), q('files-upload').textContent.trim()]).toEqual([
      'Upload file',
      'Upload',
    ]);
    click('files-upload');
    await settle();
    expect(shell.calls.find((c) => c.name === 'upload_host_file').args).toMatchObject({
      path: 'mods',
      localPath: '/tmp/x.jar',
    });
    all('files-delete')[1].click();
    flushSync();
    expect(q('confirm-message').textContent).toBe('Delete "a.jar"?');
    click('confirm-cancel');
    expect(shell.names()).not.toContain('delete_host_path');
  });

  it('a slow folder then a fast one: the late answer is dropped, old rows stay inert meanwhile', async () => {
    const pending = {};
    const shell = await openFiles({
      list_host_fs: (args) =>
        args.path === 'mods'
          ? new Promise((r) => {
              pending.mods = r;
            })
          : (tree[args.path] ?? []),
    });
    await openName('mods');
    // The root's rows are still drawn but belong to another folder.
    expect(q('files-loading')).not.toBeNull();
    expect(all('files-name').every((b) => b.disabled)).toBe(true);
    all('files-delete')[0].click();
    flushSync();
    expect(q('confirm-dialog')).toBeNull();
    all('files-crumb')[0].click();
    await settle();
    expect(names()).toEqual(['mods', 'server.properties', 'config']);
    pending.mods(tree.mods);
    await settle();
    expect(names()).toEqual(['mods', 'server.properties', 'config']);
    expect(crumbs()).toEqual(['files']);
    expect(all('files-name').every((b) => !b.disabled)).toBe(true);
    expect(shell.names().filter((n) => n === 'list_host_fs')).toHaveLength(3);
  });

  it('editor: two saves 1,000 ms apart hide "Saved" 2,000 ms after the first', async () => {
    await openFiles({ write_host_file: null });
    await openName('server.properties');
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    click('files-save');
    await vi.advanceTimersByTimeAsync(1000);
    click('files-save');
    await vi.advanceTimersByTimeAsync(990);
    flushSync();
    expect(q('files-saved').classList.contains('show')).toBe(true);
    await vi.advanceTimersByTimeAsync(20);
    flushSync();
    expect(q('files-saved').classList.contains('show')).toBe(false);
  });

  it("after a save the file's row shows the size written", async () => {
    const shell = await openFiles({ write_host_file: null });
    const size = (name) =>
      all('files-row')
        .find((r) => r.textContent.includes(name))
        .querySelector('.size').textContent;
    await openName('server.properties');
    expect(size('server.properties')).toBe('2 KB');
    // Two bytes a character: the size counts bytes, not characters.
    type('files-editor-text', 'é'.repeat(2048));
    click('files-save');
    await settle();
    expect(shell.calls.find((c) => c.name === 'write_host_file').args.path).toBe('server.properties');
    expect(size('server.properties')).toBe('4 KB');
  });

  it('the import shortcut hands the server to the modpacks screen', async () => {
    await openFiles();
    click('files-import');
    expect(get(preselectedDeployServer)).toBe('https://files.test/servers/s/manifest');
    expect(get(pathname)).toBe('/modpacks');
  });

  it('switching tabs keeps the folder and the open editor without calling anything', async () => {
    const shell = await openFiles();
    await openName('server.properties');
    const before = shell.calls.length;
    click('tab-overview');
    click('tab-files');
    await settle();
    expect(q('files-editor-text').value).toBe('text of server.properties');
    expect(shell.calls.length).toBe(before);
  });
});
