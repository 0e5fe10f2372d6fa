// What the root runs once when the page starts: the stored-session check
// (refreshing a session close to expiry) and the start-up settings load.
import * as commands from './commands.js';
import { pathname, session, sessionLoaded, settings } from './stores.js';
import { navigate, resolveRoute } from './router.js';
import { get } from 'svelte/store';
import { applyThemeFromSettings } from '../theme/theme.js';
import { loadServices } from './services.js';

/** Seconds before expiry at which a stored session is refreshed. */
const REFRESH_MARGIN_S = 60;

/** The session the user starts with, or null; never throws. */
export async function checkSession(nowMs = Date.now) {
  let stored;
  try {
    stored = await commands.getSession();
  } catch (e) {
    console.error('get_session error:', String(e));
    return null;
  }
  if (!stored) return null;
  const now = Math.floor(nowMs() / 1000);
  const expired = stored.expires_at <= now + REFRESH_MARGIN_S;
  if (!expired && stored.refresh_token === '') return stored;
  let fresh;
  try {
    fresh = await commands.refresh({ refreshToken: stored.refresh_token });
  } catch (e) {
    console.error('session refresh failed:', String(e));
    if (!expired) return stored;
    try {
      await commands.deleteSession();
    } catch {
      // Signing out locally does not depend on the revocation.
    }
    return null;
  }
  try {
    await commands.setSession({ session: fresh });
  } catch (e) {
    console.error('set_session error:', String(e));
  }
  return fresh;
}

/**
 * Start the two start-up tasks side by side; resolves when both have ended.
 * Returns the function that stops re-applying the theme from `settings`.
 */
export function startUp() {
  loadServices();
  const sessionTask = checkSession().then((s) => {
    // Signed out on the server list, the start goes straight to the sign-in
    // screen: the list is never drawn only to send the user on.
    if (!s?.access_token && resolveRoute(get(pathname)).screen === 'browser') navigate('/login');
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
  const stop = settings.subscribe((value) => {
    if (value != null) applyThemeFromSettings(value);
  });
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
