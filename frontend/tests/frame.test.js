import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { installShell, removeShell } from './fake_shell.js';
import App from '../shell/App.svelte';
import { navigate } from '../shell/router.js';
import {
  adminServer,
  adminServers,
  adminServersLoaded,
  pathname,
  session,
  sessionLoaded,
  sessionUnread,
  signOutState,
} from '../shell/stores.js';

let app;
let target;
const q = (sel) => target.querySelector(sel);
const id = (t) => q(`[data-testid="${t}"]`);
const far = () => Math.floor(Date.now() / 1000) + 3600;
const player = () => ({ access_token: 'a', refresh_token: '', username: 'Steve', uuid: 'u-42', expires_at: far() });

async function start(answers) {
  const shell = installShell({ load_settings: null, ...answers });
  target = document.createElement('div');
  document.body.append(target);
  app = mount(App, { target });
  flushSync();
  return shell;
}

afterEach(() => {
  if (app) unmount(app);
  app = null;
  target?.remove();
  removeShell();
  session.set(null);
  sessionLoaded.set(false);
  adminServers.set([]);
  adminServersLoaded.set(false);
  adminServer.set(null);
  signOutState.set(null);
  sessionUnread.set(null);
  navigate('/');
  vi.restoreAllMocks();
});

describe('window frame', () => {
  it('shows the splash until the session check ends, then sidebar and route', async () => {
    let answer;
    await start({ get_session: () => new Promise((r) => (answer = r)) });
    expect(id('splash').textContent).toContain('Waiting for Microsoft account');
    expect(id('sidebar')).toBeNull();
    answer(player());
    await vi.waitFor(() => expect(id('sidebar')).not.toBeNull());
    expect(id('splash')).toBeNull();
    expect(id('account').textContent).toContain('Steve');
    expect(q('.avatar').getAttribute('src')).toMatch(/\/avatar\/u-42$/);
  });

  it('title bar: the window\'s own title, "Tarnavel" where the shell names none', async () => {
    await start({ get_session: null, 'shell:window.title': 'Tarnavel (demo services)' });
    await vi.waitFor(() => expect(id('window-title').textContent).toBe('Tarnavel (demo services)'));
    unmount(app);
    target.remove();
    removeShell();
    await start({ get_session: null, 'shell:window.title': { reject: 'not allowed' } });
    await Promise.resolve();
    expect(id('window-title').textContent).toBe('Tarnavel');
  });

  it('title bar: a primary press moved by a few pixels drags, double-click maximizes, buttons do neither', async () => {
    const shell = await start({ get_session: null });
    const bar = id('titlebar');
    const press = (target, init) =>
      target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 300, clientY: 10, ...init }));
    const move = (dx, buttons = 1) =>
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: 300 + dx, clientY: 10, buttons }));
    const release = () => window.dispatchEvent(new MouseEvent('mouseup', { button: 0 }));
    // A click and the two presses of a double-click stay on the page.
    press(bar, { button: 0, detail: 1 });
    move(2);
    release();
    move(40, 0);
    press(bar, { button: 0, detail: 2 });
    move(40);
    release();
    expect(shell.names()).not.toContain('start_dragging');
    press(bar, { button: 0, detail: 1 });
    move(5);
    move(9);
    release();
    press(bar, { button: 2, detail: 1 });
    move(20, 2);
    q('.brand').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    const close = id('win-close');
    close.dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true }));
    close.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    close.click();
    id('win-minimize').click();
    const windowCalls = shell
      .names()
      .filter(
        (n) =>
          ![
            'get_session',
            'load_settings',
            'shell:window.title',
            'shell:window.is_maximized',
            'shell:app.services',
          ].includes(n),
      );
    expect(windowCalls).toEqual(['start_dragging', 'toggle_maximize_window', 'close_window', 'minimize_window']);
    expect(shell.calls.find((c) => c.name === 'start_dragging').args).toEqual({});
  });

  it('routes: active links, bare play area and "Page not found"', async () => {
    await start({ get_session: player() });
    await vi.waitFor(() => expect(id('sidebar')).not.toBeNull());
    const active = () => [...target.querySelectorAll('.nav-item.on')].map((a) => a.textContent.trim());
    expect(active()).toEqual(['Browse']);
    id('nav-admin').click();
    flushSync();
    expect(get(pathname)).toBe('/admin');
    navigate('/admin/abc');
    flushSync();
    expect(active()).toEqual(['Admin']);
    navigate('/play/x');
    flushSync();
    expect(active()).toEqual([]);
    expect(id('main').classList.contains('bare')).toBe(true);
    navigate('/settings/');
    flushSync();
    expect(id('not-found').textContent).toBe('Page not found');
    expect(id('main').classList.contains('bare')).toBe(false);
  });

  it('sign-out clears the account state and goes to /login; a failed one changes nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    const shell = await start({
      get_session: player(),
      delete_session: () => (fail ? Promise.reject('network down') : null),
    });
    await vi.waitFor(() => expect(id('sign-out')).not.toBeNull());
    adminServers.set([{ listing: {}, whitelist_count: 1 }]);
    adminServersLoaded.set(true);
    id('sign-out').click();
    await vi.waitFor(() => expect(console.error).toHaveBeenCalledWith('logout error:', 'network down'));
    expect(get(session)).not.toBeNull();
    expect(get(adminServersLoaded)).toBe(true);
    fail = false;
    id('sign-out').click();
    await vi.waitFor(() => expect(id('account').textContent).toContain('Not signed in'));
    expect(id('account').textContent).toContain('Offline');
    expect(get(pathname)).toBe('/login');
    expect(get(adminServers)).toEqual([]);
    expect(get(adminServersLoaded)).toBe(false);
    expect(shell.names().filter((n) => n === 'delete_session')).toHaveLength(2);
  });

  it('sign-out says it waits for the keyring, and a failed deletion keeps the player signed in, in a sentence', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let answer;
    const failure = { text: "Couldn't access platform storage: the keyring went away", kind: 'other', values: {} };
    await start({
      get_session: player(),
      delete_session: () => new Promise((resolve, reject) => (answer = { resolve, reject })),
    });
    await vi.waitFor(() => expect(id('sign-out')).not.toBeNull());
    id('sign-out').click();
    await vi.waitFor(() => expect(id('sign-out-waiting')).not.toBeNull());
    expect(id('sign-out-waiting').textContent).toContain('waiting for the system keyring');
    expect(id('sign-out').disabled).toBe(true);
    expect(id('account').textContent).toContain('Steve');
    answer.reject(failure);
    await vi.waitFor(() => expect(id('sign-out-failed')).not.toBeNull());
    expect(id('sign-out-failed').textContent).toContain('You are still signed in');
    expect(id('sign-out-waiting')).toBeNull();
    expect(get(session)?.username).toBe('Steve');
    expect(get(pathname)).toBe('/');
    // Signing out again tries again, and a deletion that went through leaves the notice.
    id('sign-out').click();
    await vi.waitFor(() => expect(id('sign-out-waiting')).not.toBeNull());
    answer.resolve(null);
    await vi.waitFor(() => expect(get(pathname)).toBe('/login'));
    expect(id('sign-out-failed')).toBeNull();
    expect(get(session)).toBeNull();
  });

  it('a keyring that failed the read is no sign-out: nothing says "Not signed in" or sends to sign in', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const failed = { text: "Couldn't access platform storage: the keyring went away", kind: 'other', values: {} };
    await start({ get_session: { reject: failed }, list_servers: { servers: [], fromCache: false, error: null } });
    await vi.waitFor(() => expect(id('keyring-notice')).not.toBeNull());
    expect(id('account').textContent).not.toContain('Not signed in');
    expect(id('account').textContent).toContain('Not read yet');
    expect(get(pathname)).toBe('/');
    expect(id('browser-unread')).not.toBeNull();
  });

  it('a session without a uuid asks for "/avatar/" alone', async () => {
    const { uuid, ...noUuid } = player();
    await start({ get_session: noUuid });
    await vi.waitFor(() => expect(q('.avatar')).not.toBeNull());
    expect(q('.avatar').getAttribute('src')).toMatch(/\/avatar\/$/);
  });
});
