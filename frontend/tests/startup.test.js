import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installShell, removeShell } from './fake_shell.js';
import { askAgain, checkSession, keyringSilent, startUp } from '../shell/startup.js';
import {
  keyringMissing,
  pathname,
  session,
  sessionLoaded,
  sessionUnread,
  sessionUnsaved,
  settings,
} from '../shell/stores.js';
import { navigate } from '../shell/router.js';

// The back end's answer when the system keyring has not answered in time.
const SILENT = {
  text: "Couldn't access platform storage: the system keyring does not answer",
  kind: 'keyring-silent',
  values: {},
};

const NOW_S = 1_800_000_000;
const now = () => NOW_S * 1000 + 999;

function stored(inSeconds, refreshToken) {
  return {
    access_token: 'old',
    refresh_token: refreshToken,
    username: 'Steve',
    uuid: 'u-1',
    expires_at: NOW_S + inSeconds,
  };
}
const fresh = { access_token: 'new', refresh_token: 'r2', username: 'Steve', uuid: 'u-1', expires_at: NOW_S + 86400 };

afterEach(() => {
  removeShell();
  sessionUnsaved.set(null);
  vi.restoreAllMocks();
});

describe('session check', () => {
  const cases = [
    {
      what: '61 s ahead, no refresh token: used unchanged',
      s: stored(61, ''),
      refresh: fresh,
      calls: ['get_session'],
      result: 'stored',
    },
    {
      what: '60 s ahead: refreshed and stored',
      s: stored(60, ''),
      refresh: fresh,
      calls: ['get_session', 'refresh', 'set_session'],
      result: 'fresh',
    },
    {
      what: 'far expiry with a refresh token: refreshed at every start',
      s: stored(1e6, 'r1'),
      refresh: fresh,
      calls: ['get_session', 'refresh', 'set_session'],
      result: 'fresh',
    },
    {
      what: 'failed refresh keeps an unexpired session',
      s: stored(3600, 'r1'),
      refresh: { reject: 'offline' },
      calls: ['get_session', 'refresh'],
      result: 'stored',
    },
    {
      what: 'failed refresh signs out an expired session',
      s: stored(-10, ''),
      refresh: { reject: 'offline' },
      calls: ['get_session', 'refresh', 'delete_session'],
      result: null,
    },
    {
      what: 'failed revocation still signs out',
      s: stored(0, 'r1'),
      refresh: { reject: 'offline' },
      deleteFails: true,
      calls: ['get_session', 'refresh', 'delete_session'],
      result: null,
    },
    {
      what: 'failed store of the new session still uses it',
      s: stored(10, 'r1'),
      refresh: fresh,
      setFails: true,
      calls: ['get_session', 'refresh', 'set_session'],
      result: 'fresh',
    },
    { what: 'no stored session', s: null, refresh: fresh, calls: ['get_session'], result: null },
    {
      what: 'failing get_session: unread, not signed out',
      s: { reject: 'keyring locked' },
      refresh: fresh,
      calls: ['get_session'],
      result: null,
      unread: 'keyring locked',
    },
  ];
  it.each(cases)('$what', async (c) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const shell = installShell({
      get_session: c.s,
      refresh: c.refresh,
      set_session: c.setFails ? { reject: 'disk full' } : null,
      delete_session: c.deleteFails ? { reject: 'network' } : null,
    });
    const got = await checkSession(now);
    expect(shell.names()).toEqual(c.calls);
    expect(got.session).toEqual(c.result === 'stored' ? c.s : c.result === 'fresh' ? fresh : null);
    expect(got.unread == null ? null : String(got.unread)).toEqual(c.unread ?? null);
    const refresh = shell.calls.find((x) => x.name === 'refresh');
    if (refresh) expect(refresh.args).toEqual({ refreshToken: c.s.refresh_token });
    const set = shell.calls.find((x) => x.name === 'set_session');
    if (set) expect(set.args).toEqual({ session: fresh });
    // A refreshed session the keyring did not take is said.
    await Promise.resolve();
    expect(get(sessionUnsaved) != null).toBe(Boolean(c.setFails));
  });

  it('logs start-up failures with their prefixes', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    installShell({ get_session: { reject: 'keyring locked' } });
    await checkSession(now);
    expect(log).toHaveBeenCalledWith('get_session error:', 'keyring locked');
  });
});

describe('start-up', () => {
  it('signs in, ends the splash and applies the loaded theme without writing settings', async () => {
    const s = { ...stored(1e6, ''), expires_at: Math.floor(Date.now() / 1000) + 3600 };
    installShell({ get_session: s, load_settings: { accent: 'azure', theme_pack: null } });
    const { done, stop } = startUp();
    expect(get(sessionLoaded)).toBe(false);
    await done;
    stop();
    expect(get(sessionLoaded)).toBe(true);
    expect(get(session)).toEqual(s);
    expect(get(settings)).toBeNull();
    expect(document.body.getAttribute('data-accent')).toBe('azure');
  });

  it('a signed-out start on the server list is on the sign-in screen when the splash gives way', async () => {
    for (const [start, kept, want] of [
      ['/', null, '/login'],
      ['/', { ...stored(1e6, ''), expires_at: Math.floor(Date.now() / 1000) + 3600 }, '/'],
      ['/settings', null, '/settings'],
    ]) {
      navigate(start);
      sessionLoaded.set(false);
      installShell({ get_session: kept, load_settings: null });
      let seen = null;
      const watch = sessionLoaded.subscribe((loaded) => {
        if (loaded) seen = get(pathname);
      });
      const { done, stop } = startUp();
      await done;
      stop();
      watch();
      expect([start, seen]).toEqual([start, want]);
      removeShell();
    }
    navigate('/');
  });

  it('a keyring that does not answer is said, asked again, and its late answer signs in', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    navigate('/');
    sessionLoaded.set(false);
    session.set(null);
    const kept = { ...stored(1e6, ''), expires_at: Math.floor(Date.now() / 1000) + 3600 };
    let answers = 0;
    const shell = installShell({
      get_session: () => (++answers < 3 ? Promise.reject(SILENT) : kept),
      load_settings: null,
    });
    const { done, stop } = startUp();
    await done;
    expect(get(sessionLoaded)).toBe(true);
    expect(get(session)).toBeNull();
    expect(get(sessionUnread)).toEqual({ silent: true, text: SILENT.text });
    // Not sent to sign in as if the account were gone, nothing deleted.
    expect(get(pathname)).toBe('/');
    await vi.advanceTimersByTimeAsync(2000);
    expect(get(sessionUnread)?.silent).toBe(true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(get(session)).toEqual(kept);
    expect(get(sessionUnread)).toBeNull();
    await vi.advanceTimersByTimeAsync(4000);
    expect(shell.names().filter((n) => n === 'get_session')).toHaveLength(3);
    expect(shell.names()).not.toContain('delete_session');
    expect(shell.names()).not.toContain('set_session');
    stop();
    vi.useRealTimers();
    session.set(null);
  });

  it('Retry joins the ask under way; a sign-in meanwhile stands', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    session.set(null);
    sessionUnread.set({ silent: false, text: "Couldn't access platform storage: bus gone" });
    let release;
    const shell = installShell({ get_session: () => new Promise((resolve) => (release = resolve)) });
    const first = askAgain();
    const second = askAgain();
    expect(second).toBe(first);
    const signedIn = { ...stored(1e6, ''), username: 'Alex' };
    session.set(signedIn);
    release(stored(1e6, ''));
    await first;
    expect(get(session)).toEqual(signedIn);
    expect(shell.names()).toEqual(['get_session']);
    expect(keyringSilent(SILENT)).toBe(true);
    // The kind decides, never the text.
    expect(keyringSilent(SILENT.text)).toBe(false);
    expect(keyringSilent({ text: "Couldn't access platform storage: bus gone", kind: 'other', values: {} })).toBe(
      false,
    );
    session.set(null);
    sessionUnread.set(null);
  });

  it('an answer just after the deadline is taken at once, and a sign-in ends the notice', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    navigate('/');
    sessionLoaded.set(false);
    session.set(null);
    const kept = { ...stored(1e6, ''), expires_at: Math.floor(Date.now() / 1000) + 3600 };
    let answers = 0;
    // Each ask waits for the back end's 3 s deadline; the read the first one
    // started answers 200 ms after it, and the next ask joins it.
    const shell = installShell({
      get_session: () =>
        ++answers === 1
          ? new Promise((_, reject) => setTimeout(() => reject(SILENT), 3000))
          : new Promise((resolve) => setTimeout(() => resolve(kept), 200)),
      load_settings: null,
    });
    const { done, stop } = startUp();
    await vi.advanceTimersByTimeAsync(3000);
    await done;
    expect(get(sessionUnread)?.silent).toBe(true);
    expect(shell.names().filter((n) => n === 'get_session')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(200);
    expect(get(session)).toEqual(kept);
    expect(get(sessionUnread)).toBeNull();

    // A sign-in by hand while the notice shows ends it.
    sessionUnread.set({ silent: true, text: SILENT.text });
    session.set(null);
    session.set({ ...kept, username: 'Alex' });
    expect(get(sessionUnread)).toBeNull();
    stop();
    vi.useRealTimers();
    session.set(null);
  });

  it('Retry that finds the keyring silent keeps asking, as the notice says', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    session.set(null);
    sessionUnread.set({ silent: false, text: "Couldn't access platform storage: bus gone" });
    const kept = { ...stored(1e6, ''), expires_at: Math.floor(Date.now() / 1000) + 3600 };
    let answers = 0;
    installShell({ get_session: () => (++answers === 1 ? Promise.reject(SILENT) : kept) });
    await askAgain();
    expect(get(sessionUnread)?.silent).toBe(true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(get(session)).toEqual(kept);
    expect(get(sessionUnread)).toBeNull();
    vi.useRealTimers();
    session.set(null);
  });

  it('a desktop without a keyring is a signed-out start, said once and not as a fault', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    navigate('/');
    sessionLoaded.set(false);
    session.set(null);
    const shell = installShell({
      get_session: {
        reject: {
          text: "Couldn't access platform storage: this desktop has no keyring (Secret Service)",
          kind: 'no-keyring',
          values: {},
        },
      },
      load_settings: null,
    });
    const { done, stop } = startUp();
    await done;
    expect(get(session)).toBeNull();
    expect(get(sessionUnread)).toBeNull();
    expect(get(keyringMissing)).toBe(true);
    expect(get(pathname)).toBe('/login');
    expect(shell.names().filter((n) => n === 'get_session')).toHaveLength(1);
    stop();
    keyringMissing.set(false);
    navigate('/');
  });

  it('re-applies the theme whenever settings are written', async () => {
    installShell({ get_session: null, load_settings: { reject: 'bad file' } });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { done, stop } = startUp();
    await done;
    settings.set({ accent: 'mint', theme_pack: null });
    expect(document.body.getAttribute('data-accent')).toBe('mint');
    stop();
    settings.set(null);
  });
});
