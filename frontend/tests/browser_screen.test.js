import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { installShell, removeShell } from './fake_shell.js';
import Browser from '../screens/browser/Browser.svelte';
import Login from '../screens/login/Login.svelte';
import {
  directoryBanner,
  rowDescription,
  heroBanner,
  rowPing,
  rowPlayers,
  visibleServers,
} from '../screens/browser/listing.js';
import { defaultSettings } from '../shell/defaults.js';
import { navigate } from '../shell/router.js';
import {
  keyringMissing,
  pathname,
  playServer,
  session,
  sessionLoaded,
  sessionUnread,
  sessionUnsaved,
  settings,
} from '../shell/stores.js';
import { sampleServers } from '../preview/samples.js';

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
    minecraftVersion: '1.20.1',
    loader: 'forge',
    manifestUrl: `https://files.test/servers/${id}/manifest`,
    visibility: 'public',
    isOwner: false,
    isAdmin: false,
    isManual: false,
    sourceDirectory: null,
    ...changes,
  };
}

function mountScreen(Component) {
  target = document.createElement('div');
  document.body.append(target);
  app = mount(Component, { target });
  flushSync();
}

afterEach(() => {
  if (app) unmount(app);
  app = null;
  target?.remove();
  removeShell();
  sessionUnread.set(null);
  sessionUnsaved.set(null);
  keyringMissing.set(false);
  session.set(null);
  sessionLoaded.set(false);
  settings.set(null);
  playServer.set(null);
  navigate('/');
  vi.restoreAllMocks();
});

describe('server browser: derived texts', () => {
  it('ping colours: green below 80 ms, amber from 80, "online" without a time', () => {
    const cases = [
      [
        { online: true, pingMs: 79 },
        { text: '79 ms', tone: 'green' },
      ],
      [
        { online: true, pingMs: 80 },
        { text: '80 ms', tone: 'amber' },
      ],
      [
        { online: true, pingMs: null },
        { text: 'online', tone: 'green' },
      ],
      [
        { online: false, pingMs: null },
        { text: '—', tone: 'dim' },
      ],
      [undefined, { text: '—', tone: 'dim' }],
    ];
    for (const [status, want] of cases) expect(rowPing(status)).toEqual(want);
  });

  it("description: the listing's own, else the manifest's file count, else loader and version", () => {
    const manifest = { files: [{}, {}, {}] };
    expect(rowDescription(listing('a', { description: '' }), manifest)).toBe('');
    expect(rowDescription(listing('a'), manifest)).toBe('Modded server — 3 files');
    expect(rowDescription(listing('a'), undefined)).toBe('forge 1.20.1');
  });

  it('players need both counts', () => {
    expect(rowPlayers({ players: 3, maxPlayers: null })).toBeNull();
    expect(rowPlayers({ players: null, maxPlayers: 20 })).toBeNull();
    expect(rowPlayers({ players: 0, maxPlayers: 20 })).toEqual({ players: 0, max: 20 });
  });

  it('search is lower-cased but not trimmed; chips keep only their exact visibility', () => {
    const servers = [
      listing('one', { name: 'Alpha', tags: ['create'] }),
      listing('two', { name: 'Beta Two', visibility: null }),
      listing('three', { name: 'Gamma', visibility: 'private', description: 'x y' }),
    ];
    const ids = (list) => list.map((s) => s.id);
    expect(ids(visibleServers(servers, 'all', 'CREATE', {}))).toEqual(['one']);
    expect(ids(visibleServers(servers, 'all', ' ', {}))).toEqual(['two', 'three']);
    expect(ids(visibleServers(servers, 'public', '', {}))).toEqual(['one']);
    expect(ids(visibleServers(servers, 'private', '', {}))).toEqual(['three']);
    expect(ids(visibleServers(servers, 'online', '', { two: { online: true }, one: { online: false } }))).toEqual([
      'two',
    ]);
  });

  it('banner addresses: http and https only, blanks ignored', () => {
    const cases = [
      ['  https://img.test/a b.png ', 'https://img.test/a%20b.png'],
      ['ftp://img.test/a.png', null],
      ['/relative.png', null],
      [null, null],
    ];
    for (const [bannerUrl, want] of cases) expect(heroBanner(listing('a', { bannerUrl }))).toBe(want);
    expect(directoryBanner('d: boom', true)).toBe(
      'All directories unreachable — showing your last saved list. (d: boom)',
    );
    expect(directoryBanner(null, true)).toBeNull();
  });
});

describe('server browser: screen', () => {
  function open(answers) {
    const shell = installShell({ load_settings: defaultSettings(), ...answers });
    session.set(player());
    sessionLoaded.set(true);
    mountScreen(Browser);
    return shell;
  }

  it('without a session goes to "/login" and calls nothing', () => {
    const shell = installShell({});
    sessionLoaded.set(true);
    mountScreen(Browser);
    expect(get(pathname)).toBe('/login');
    expect(shell.calls).toEqual([]);
  });

  it('a saved sign-in that could not be read is no sign-out: it waits, then lists once a session is set', async () => {
    const shell = installShell({
      load_settings: defaultSettings(),
      list_servers: { servers: [listing('a', { name: 'Alpha' })], fromCache: false, error: null },
      fetch_manifest: { reject: 'down' },
    });
    navigate('/');
    sessionUnread.set({ silent: false, text: "Couldn't access platform storage: the keyring went away" });
    sessionLoaded.set(true);
    mountScreen(Browser);
    expect(get(pathname)).toBe('/');
    expect(q('browser-unread')).not.toBeNull();
    expect(shell.calls).toEqual([]);
    session.set(player());
    flushSync();
    await vi.waitFor(() => expect(q('server-list')?.textContent).toContain('Alpha'));
    expect(get(pathname)).toBe('/');
  });

  it('before anything has been played the hero is not called the last played', async () => {
    open({
      list_servers: { servers: [listing('a')], fromCache: false, error: null },
      fetch_manifest: null,
      fetch_status: null,
    });
    await vi.waitFor(() => expect(q('hero-name')?.textContent).toBe('a'));
    expect(q('hero-tag').textContent).toBe('Start here');
  });

  it('loads, fans out per server, and draws each arrival in its row', async () => {
    const manifests = { a: { address: 'a.test', port: 1, icon: null, files: [{}, {}] } };
    let release;
    const late = new Promise((resolve) => (release = resolve));
    const shell = open({
      load_settings: { ...defaultSettings(), last_played_server_id: 'gone' },
      list_servers: { servers: [listing('a'), listing('b')], fromCache: false, error: null },
      fetch_manifest: (a) => (a.manifestUrl.includes('/a/') ? manifests.a : Promise.reject('no manifest')),
      fetch_status: () => late,
    });
    await vi.waitFor(() => expect(all('server-row')).toHaveLength(2));
    expect(shell.calls[1]).toEqual({
      name: 'list_servers',
      args: { directoryUrl: defaultSettings().directory_url, accessToken: 'tok', query: '' },
    });
    expect(q('hero-name').textContent).toBe('a');
    // A server was played, though it is no longer listed.
    expect(q('hero-tag').textContent).toBe('Last played');
    await vi.waitFor(() => expect(all('row-desc')[0].textContent).toBe('Modded server — 2 files'));
    expect(all('row-join')[0].disabled).toBe(true);
    release({ online: true, players: 2, maxPlayers: 10, pingMs: 12, motd: null, playerSample: null });
    await vi.waitFor(() => expect(all('row-ping')[0].textContent).toBe('12 ms'));
    expect(all('row-players')[0].textContent.trim()).toBe('2/10');
    expect(all('row-join')[0].disabled).toBe(false);
    expect(all('row-ping')[1].textContent).toBe('—');
    expect(shell.names().filter((n) => n === 'fetch_status')).toHaveLength(1);
  });

  it('a server added by address shows the status its address answers, with no manifest to read', async () => {
    const manual = listing('m', { isManual: true, address: '[::1]:25570', manifestUrl: 'http://[::1]/manifest' });
    const shell = open({
      list_servers: { servers: [manual], fromCache: false, error: null },
      fetch_manifest: () => Promise.reject('failed to fetch manifest: HTTP 404'),
      fetch_status: { online: true, players: 1, maxPlayers: 5, pingMs: 3, motd: null, playerSample: null },
    });
    await vi.waitFor(() => expect(all('row-ping')[0]?.textContent).toBe('3 ms'));
    expect(shell.calls.filter((c) => c.name === 'fetch_status').map((c) => c.args)).toEqual([
      { address: '::1', port: 25570 },
    ]);
    expect(all('row-join')[0].disabled).toBe(false);
  });

  it('add dialog: required fields, a good add appended, Escape closes and keeps the fields', async () => {
    const added = listing('manual-1', { name: 'Mine', isManual: true });
    const shell = open({
      list_servers: { servers: [listing('a')], fromCache: false, error: null },
      fetch_manifest: { reject: 'x' },
      add_manual_server: added,
    });
    await vi.waitFor(() => expect(all('server-row')).toHaveLength(1));
    q('browser-add').click();
    flushSync();
    q('add-submit').click();
    flushSync();
    expect(q('add-error').textContent).toBe('Name and address are required.');
    expect(shell.names()).not.toContain('add_manual_server');
    const type = (id, text) => {
      q(id).value = text;
      q(id).dispatchEvent(new Event('input', { bubbles: true }));
    };
    type('add-name', ' Mine ');
    type('add-address', ' 127.0.0.1:25565 ');
    q('add-name').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    flushSync();
    expect(q('add-dialog')).toBeNull();
    q('browser-add').click();
    flushSync();
    expect(q('add-name').value).toBe(' Mine ');
    // Enter in a field adds, as the button does.
    q('add-address').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await vi.waitFor(() => expect(all('server-row')).toHaveLength(2));
    expect(shell.calls.find((c) => c.name === 'add_manual_server').args).toEqual({
      server: {
        name: 'Mine',
        address: '127.0.0.1:25565',
        manifestUrl: null,
        minecraftVersion: '1.20.1',
        loader: 'Forge',
      },
    });
    expect(q('add-dialog')).toBeNull();
    // Removing asks first: Cancel keeps the server, Remove takes it away.
    all('row-remove')[0].click();
    flushSync();
    expect(q('confirm-message').textContent).toBe('Remove the saved server "Mine" from this list?');
    q('confirm-cancel').click();
    flushSync();
    expect(q('confirm-dialog')).toBeNull();
    expect(all('server-row')).toHaveLength(2);
    expect(shell.names()).not.toContain('remove_manual_server');
    all('row-remove')[0].click();
    flushSync();
    q('confirm-delete').click();
    flushSync();
    expect(all('server-row')).toHaveLength(1);
    expect(shell.calls.at(-1)).toEqual({ name: 'remove_manual_server', args: { id: 'manual-1' } });
  });

  it('add dialog holds the keyboard: focus in, Tab kept inside, the page behind inert, focus back on close', async () => {
    open({ list_servers: { servers: [listing('a')], fromCache: false, error: null }, fetch_manifest: { reject: 'x' } });
    await vi.waitFor(() => expect(all('server-row')).toHaveLength(1));
    const opener = q('browser-add');
    opener.focus();
    opener.click();
    flushSync();
    expect(document.activeElement).toBe(q('add-name'));
    expect(opener.closest('[inert]')).not.toBeNull();
    // Shift+Tab as WebKitGTK gives it: the key unnamed, the physical key Tab.
    const tab = (shiftKey) =>
      document.activeElement.dispatchEvent(
        new KeyboardEvent('keydown', {
          key: shiftKey ? 'Unidentified' : 'Tab',
          code: 'Tab',
          shiftKey,
          bubbles: true,
          cancelable: true,
        }),
      );
    q('add-submit').focus();
    tab(false);
    expect(document.activeElement).toBe(q('add-close'));
    tab(true);
    expect(document.activeElement).toBe(q('add-submit'));
    // A focus that lands outside is taken back.
    opener.focus();
    expect(q('add-dialog').contains(document.activeElement)).toBe(true);
    tab(false);
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    flushSync();
    await Promise.resolve();
    expect(q('add-dialog')).toBeNull();
    expect(opener.closest('[inert]')).toBeNull();
    expect(document.activeElement).toBe(opener);
    // Opened while nothing has the focus (as after a native dialog), it
    // still gives the focus back to its opener.
    opener.blur();
    opener.click();
    flushSync();
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    flushSync();
    await Promise.resolve();
    expect(document.activeElement).toBe(opener);
  });

  it('two listings with one id are both drawn and share their live state', async () => {
    open({
      list_servers: {
        servers: [listing('twin', { name: 'One' }), listing('twin', { name: 'Two' })],
        fromCache: false,
        error: null,
      },
      fetch_manifest: { address: 'a', port: 1, icon: null, files: [] },
      fetch_status: { online: true, players: 1, maxPlayers: 2, pingMs: 5 },
    });
    await vi.waitFor(() => expect(all('row-ping').map((e) => e.textContent)).toEqual(['5 ms', '5 ms']));
    expect(all('row-name').map((e) => e.textContent)).toEqual(['One', 'Two']);
  });

  it('a row click stores the listing and opens its play route with the raw id', async () => {
    open({
      list_servers: { servers: [listing('a/b c')], fromCache: false, error: null },
      fetch_manifest: { reject: 'x' },
    });
    await vi.waitFor(() => expect(all('server-row')).toHaveLength(1));
    all('server-row')[0].click();
    expect(get(playServer).id).toBe('a/b c');
    expect(window.location.pathname).toBe('/play/a/b%20c');
  });

  it('without a shell lists the preview samples', async () => {
    session.set(player());
    sessionLoaded.set(true);
    mountScreen(Browser);
    await vi.waitFor(() =>
      expect(all('row-name').map((e) => e.textContent)).toEqual(sampleServers().map((s) => s.name)),
    );
  });
});

describe('sign-in screen', () => {
  it('a poll that ends after the user left still stores the session and lands on "/"', async () => {
    let answer;
    const code = {
      device_code: 'dc',
      user_code: 'UC',
      verification_uri: 'https://link.test',
      verification_uri_complete: '',
      expires_in: 900,
      interval: 5,
      message: null,
    };
    const shell = installShell({
      start_device_login: code,
      poll_token: () => new Promise((r) => (answer = r)),
      open_url: { reject: 'no browser' },
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    navigate('/login');
    mountScreen(Login);
    q('login-start').click();
    await vi.waitFor(() => expect(q('login-waiting')).not.toBeNull());
    expect(q('login-error')).toBeNull();
    expect(shell.calls.find((c) => c.name === 'open_url').args).toEqual({ url: 'https://link.test' });
    expect(shell.calls.find((c) => c.name === 'poll_token').args).toEqual({ deviceCode: code });
    unmount(app);
    app = null;
    navigate('/settings');
    answer(player());
    await vi.waitFor(() => expect(get(pathname)).toBe('/'));
    expect(get(session)).toEqual(player());
    expect(shell.calls.find((c) => c.name === 'set_session').args).toEqual({ session: player() });
  });

  it('sign-in does not wait for the keyring to save it; a save that failed is said, no keyring is said once', async () => {
    const code = {
      device_code: 'dc',
      user_code: 'UC',
      verification_uri: 'https://link.test',
      verification_uri_complete: '',
      expires_in: 900,
      interval: 5,
      message: null,
    };
    let saved;
    installShell({
      start_device_login: code,
      poll_token: player(),
      open_url: null,
      set_session: () => new Promise((resolve, reject) => (saved = { resolve, reject })),
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    navigate('/login');
    mountScreen(Login);
    q('login-start').click();
    // Signed in while the keyring still holds the save.
    await vi.waitFor(() => expect(get(pathname)).toBe('/'));
    expect(get(session)).toEqual(player());
    saved.reject({ text: "Couldn't access platform storage: locked", kind: 'other', values: {} });
    await vi.waitFor(() => expect(get(sessionUnsaved)).not.toBeNull());
    unmount(app);

    // A desktop without a keyring: the sign-in screen says so, and a save
    // that finds none adds no fault.
    session.set(null);
    sessionUnsaved.set(null);
    keyringMissing.set(true);
    navigate('/login');
    mountScreen(Login);
    expect(q('login-no-keyring').textContent).toBe(
      'No keyring on this desktop: your sign-in lasts until the launcher closes',
    );
    q('login-start').click();
    await vi.waitFor(() => expect(get(pathname)).toBe('/'));
    saved.reject({ text: 'no keyring', kind: 'no-keyring', values: {} });
    await Promise.resolve();
    await Promise.resolve();
    expect(get(sessionUnsaved)).toBeNull();
  });

  it('sign-in: three presses while the account service is slow ask for one code; a spent code offers Try again', async () => {
    let give;
    const code = {
      device_code: 'dc',
      user_code: 'UC',
      verification_uri: 'https://link.test',
      verification_uri_complete: '',
      expires_in: 900,
      interval: 5,
      message: null,
    };
    let polls = 0;
    const shell = installShell({
      start_device_login: () => new Promise((r) => (give = r)),
      poll_token: () => {
        polls += 1;
        return Promise.reject(polls === 1 ? 'device code expired' : 'later');
      },
      open_url: null,
    });
    navigate('/login');
    mountScreen(Login);
    for (let i = 0; i < 3; i++) q('login-start').click();
    flushSync();
    expect(q('login-start').disabled).toBe(true);
    expect(q('login-start').getAttribute('aria-busy')).toBe('true');
    give(code);
    await vi.waitFor(() => expect(q('login-retry')).not.toBeNull());
    expect(shell.names().filter((n) => n === 'start_device_login')).toHaveLength(1);
    expect(shell.names().filter((n) => n === 'poll_token')).toHaveLength(1);
    expect(q('login-error').textContent).toContain('Sign-in failed: device code expired');
    q('login-retry').click();
    await vi.waitFor(() => expect(shell.names().filter((n) => n === 'start_device_login')).toHaveLength(2));
  });
});

describe('server browser: one control per action', () => {
  it("Enter and Space on the row's own button open it; Remove server and Join are controls of their own, named by the row", async () => {
    const mine = listing('mine', { name: 'Mine', isManual: true });
    const shell = installShell({
      load_settings: defaultSettings(),
      list_servers: { servers: [listing('a', { name: 'Alpha' }), mine], fromCache: false, error: null },
      fetch_manifest: { reject: 'down' },
      remove_manual_server: null,
    });
    session.set(player());
    sessionLoaded.set(true);
    mountScreen(Browser);
    await vi.waitFor(() => expect(all('server-row')).toHaveLength(2));
    const row = all('server-row')[1];
    expect(row.getAttribute('role')).toBeNull();
    const remove = row.querySelector('[data-testid="row-remove"]');
    expect(remove.getAttribute('aria-label')).toBe('Remove server Mine');
    expect(row.querySelector('[data-testid="row-join"]').getAttribute('aria-label')).toBe('Join Mine');
    expect(row.querySelector('[data-testid="row-name"]').tagName).toBe('BUTTON');
    // A double-click's second click never opens the row behind.
    row.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 2 }));
    expect(get(pathname)).toBe('/');
    remove.click();
    flushSync();
    expect(get(pathname)).toBe('/');
    // The removal waits for the player's word.
    expect(all('server-row')).toHaveLength(2);
    expect(shell.calls.find((c) => c.name === 'remove_manual_server')).toBeUndefined();
    document.querySelector('[data-testid="confirm-delete"]').click();
    flushSync();
    expect(all('server-row')).toHaveLength(1);
    expect(shell.calls.find((c) => c.name === 'remove_manual_server').args).toEqual({ id: 'mine' });
    all('server-row')[0].querySelector('[data-testid="row-name"]').click();
    expect(get(pathname)).toBe('/play/a');
  });
});
