// The servers the signed-in user manages, loaded once for every screen that
// shows them (My servers, the pack wizard's deploy targets): the directory's
// listing, then each server's whitelist count as it comes. A second screen
// asking while a load runs waits for that load.
import { get } from 'svelte/store';
import * as commands from './commands.js';
import { adminServers, adminServersLoaded, settings } from './stores.js';

let running = null;

/** The listings of `servers` the user owns or administers, with a count of 0. */
export function manageableEntries(servers) {
  return (servers ?? [])
    .filter((l) => (l.isOwner || l.isAdmin) && !l.isManual)
    .map((listing) => ({ listing, whitelist_count: 0 }));
}

async function countWhitelist(listing, directoryUrl, accessToken) {
  try {
    const list = await commands.listWhitelist({
      directoryUrl: listing.sourceDirectory ?? directoryUrl,
      accessToken,
      serverId: listing.id,
    });
    const count = Array.isArray(list) ? list.length : 0;
    adminServers.update((entries) =>
      entries.map((e) => (e.listing.id === listing.id ? { ...e, whitelist_count: count } : e)),
    );
  } catch {
    // The count stays 0.
  }
}

async function load(accessToken) {
  let s = get(settings);
  if (s == null) {
    try {
      s = await commands.loadSettings();
    } catch (e) {
      throw new Error(`Settings: ${String(e)}`, { cause: e });
    }
    settings.set(s);
  }
  let answer;
  try {
    answer = await commands.listServers({ directoryUrl: s.directory_url, accessToken, query: '' });
  } catch (e) {
    throw new Error(`Server list: ${String(e)}`, { cause: e });
  }
  const kept = manageableEntries(answer?.servers);
  adminServers.set(kept);
  adminServersLoaded.set(true);
  for (const { listing } of kept) countWhitelist(listing, s.directory_url, accessToken);
}

/**
 * Loads the managed servers unless they are loaded; resolves once the list
 * is in (each count follows when its whitelist answers). Rejects with
 * "Settings: …" or "Server list: …".
 */
export function loadAdminServers(accessToken) {
  if (get(adminServersLoaded) && !running) return Promise.resolve();
  running ??= load(accessToken).finally(() => {
    running = null;
  });
  return running;
}

/** Forgets the list (signed out): the next screen loads it again. */
export function forgetAdminServers() {
  adminServers.set([]);
  adminServersLoaded.set(false);
}
