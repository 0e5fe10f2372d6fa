// What the root runs once when the page starts: the stored-session check
// (refreshing a session close to expiry) and the start-up settings load.
import * as commands from './commands.js';
import { failureOf } from './failure_text.js';
import { keyringMissing, pathname, session, sessionLoaded, sessionUnread, sessionUnsaved, settings } from './stores.js';
import { navigate, resolveRoute } from './router.js';
import { get } from 'svelte/store';
import { applyThemeFromSettings } from '../theme/theme.js';
import { loadServices } from './services.js';

/** Seconds before expiry at which a stored session is refreshed. */
const REFRESH_MARGIN_S = 60;

/**
 * Whether a failed command's error is the keyring not answering in time (the
 * back end's kind keyring-silent; the call goes on there).
 */
export function keyringSilent(e) {
  return failureOf(e).kind === 'keyring-silent';
}

/** Whether a failed command's error is a desktop without a keyring. */
export function keyringAbsent(e) {
  return failureOf(e).kind === 'no-keyring';
}

/** Between the starts of two asks of a keyring that does not answer, at least this long. */
const ASK_AGAIN_MS = 2000;

/**
 * The session the user starts with: { session, unread }. `session` is the
 * stored one or null; `unread` is the error when the store could not be read
 * (then nothing is known about a stored session). Never throws.
 */
export async function checkSession(nowMs = Date.now) {
  const found = (s) => ({ session: s, unread: null });
  let stored;
  try {
    stored = await commands.getSession();
  } catch (e) {
    console.error('get_session error:', String(e));
    // Without a keyring nothing is stored: the player is signed out, and the
    // sign-in screen says once that a sign-in lasts until the launcher closes.
    if (keyringAbsent(e)) {
      keyringMissing.set(true);
      return found(null);
    }
    return { session: null, unread: e };
  }
  if (!stored) return found(null);
  return found(await freshSession(stored, nowMs));
}

// The stored session as the user starts with it: refreshed when close to
// expiry, or null when it expired and cannot be refreshed.
async function freshSession(stored, nowMs) {
  const now = Math.floor(nowMs() / 1000);
  const expired = stored.expires_at <= now + REFRESH_MARGIN_S;
  if (!expired && stored.refresh_token === '') return stored;
  let fresh;
  try {
    fresh = await commands.refresh({ refreshToken: stored.refresh_token });
  } catch (e) {
    console.error('session refresh failed:', String(e));
    if (!expired) return stored;
    // Signing out locally depends neither on the revocation nor on the
    // keyring, which may take long to delete: the start does not wait.
    commands.deleteSession().catch((err) => console.error('logout error:', String(err)));
    return null;
  }
  // A write waits for the keyring however long it takes; the start does not.
  // A save that failed is said: the next start would find the old session.
  commands.setSession({ session: fresh }).catch((err) => {
    console.error('set_session error:', String(err));
    if (!keyringAbsent(err)) sessionUnsaved.set(err);
  });
  return fresh;
}

function unreadState(e) {
  return { silent: keyringSilent(e), text: failureOf(e).text };
}

let asking = null;

/**
 * Asks for the stored session again (Retry, and the start-up's own asks);
 * one ask at a time, a second caller waits for the one under way. A session
 * found is taken unless the user has signed in meanwhile.
 */
export function askAgain(nowMs = Date.now) {
  asking ??= (async () => {
    const { session: s, unread } = await checkSession(nowMs);
    if (get(session)) return;
    if (unread) {
      sessionUnread.set(unreadState(unread));
      return;
    }
    sessionUnread.set(null);
    session.set(s);
  })().finally(() => {
    asking = null;
    // A Retry that found the keyring silent: the notice says it is asked
    // again, so it is.
    if (get(sessionUnread)?.silent && !get(session)) keepAsking();
  });
  return asking;
}

let keeping = false;

// While the keyring does not answer and nobody has signed in, it is asked
// again: each ask waits up to the back end's deadline (and joins the read
// still under way there, or takes its late answer), and one starts at most
// every ASK_AGAIN_MS after the one before started, so an answer that comes
// just after a deadline is taken at once.
async function keepAsking(since = Date.now()) {
  if (keeping) return;
  keeping = true;
  const waiting = () => get(sessionUnread)?.silent && !get(session);
  let last = since;
  try {
    while (waiting()) {
      const rest = ASK_AGAIN_MS - (Date.now() - last);
      if (rest > 0) await new Promise((resolve) => setTimeout(resolve, rest));
      if (!waiting()) return;
      last = Date.now();
      await askAgain();
    }
  } finally {
    keeping = false;
  }
}

/**
 * Start the two start-up tasks side by side; resolves when both have ended.
 * Returns the function that stops re-applying the theme from `settings`.
 */
export function startUp() {
  loadServices();
  const asked = Date.now();
  const sessionTask = checkSession().then(({ session: s, unread }) => {
    if (unread) {
      // Not a signed-out player: the notice says why no account shows, and
      // the keyring is asked again in the background.
      sessionUnread.set(unreadState(unread));
      if (get(sessionUnread).silent) keepAsking(asked);
    } else if (!s?.access_token && resolveRoute(get(pathname)).screen === 'browser') {
      // Signed out on the server list, the start goes straight to the
      // sign-in screen: the list is never drawn only to send the user on.
      navigate('/login');
    }
    session.set(s);
    sessionLoaded.set(true);
    // When the splash gives way: what the wait for the fonts is measured against.
    globalThis.performance?.mark?.('session-loaded');
  });
  const settingsTask = commands.loadSettings().then(
    (loaded) => {
      if (loaded) applyThemeFromSettings(loaded);
    },
    (e) => console.error('load_settings error:', String(e)),
  );
  const stopTheme = settings.subscribe((value) => {
    if (value != null) applyThemeFromSettings(value);
  });
  // A session set (a sign-in, a late answer) ends the notice that none
  // could be read.
  const stopNotice = session.subscribe((value) => {
    if (value) sessionUnread.set(null);
  });
  const stop = () => {
    stopTheme();
    stopNotice();
  };
  return { done: Promise.all([sessionTask, settingsTask]), stop };
}

/** Resolves once the start-up's session check has ended (whatever it found). */
export function sessionChecked() {
  return new Promise((resolve) => {
    const stop = sessionLoaded.subscribe((loaded) => {
      if (!loaded) return;
      resolve();
      queueMicrotask(() => stop());
    });
  });
}
