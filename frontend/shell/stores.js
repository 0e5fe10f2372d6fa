// The page's shared state. These are svelte/store stores: writing a plain
// value equal to the current one notifies nobody, while writing a record or a
// list always notifies. Nothing here survives a reload.
import { writable, derived } from 'svelte/store';
import { parseQuery, routeFromLocation } from './route_text.js';

export const route = writable(routeFromLocation());
export const pathname = derived(route, ($route) => {
  const q = $route.indexOf('?');
  return q < 0 ? $route : $route.slice(0, q);
});
export const query = derived(route, ($route) => {
  const q = $route.indexOf('?');
  return q < 0 ? new URLSearchParams() : parseQuery($route.slice(q + 1));
});

export const session = writable(null);
export const sessionLoaded = writable(false);
// The stored session could not be read (null while it could): { silent,
// text }, silent when the system keyring did not answer. Not a signed-out
// player: nothing stored was deleted, and the start-up keeps asking.
export const sessionUnread = writable(null);
// This desktop has no keyring (no Secret Service): a sign-in is kept only
// until the launcher closes. Said once, on the sign-in screen.
export const keyringMissing = writable(false);
// The sign-in given could not be saved in the keyring (the error), so it
// lasts until the launcher closes; null when saved or not yet answered.
export const sessionUnsaved = writable(null);
// The frame's Sign out while it runs or after it failed: { waiting: true }
// while the keyring deletes the saved sign-in, { failed: error } when it
// could not (the player is then still signed in), null otherwise.
export const signOutState = writable(null);
export const settings = writable(null);
export const playServer = writable(null);
export const adminServer = writable(null);
export const adminServers = writable([]);
export const adminServersLoaded = writable(false);
export const preselectedDeployServer = writable(null);
