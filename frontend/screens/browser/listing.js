// What the server browser derives from its listings, manifests and live
// states: the visible list, the hero, and the texts of a row.
import { webAddress } from '../../shell/format.js';

/** Below this round trip a ping reads green, from it on amber. */
export const PING_AMBER_MS = 80;
export const AMBER = '#e8b04b';

export const CHIPS = [
  { value: 'all', label: 'All' },
  { value: 'public', label: 'Public' },
  { value: 'private', label: 'Private' },
  { value: 'online', label: 'Online' },
];

function passesChip(server, filter, statuses) {
  if (filter === 'public') return server.visibility === 'public';
  if (filter === 'private') return server.visibility === 'private';
  if (filter === 'online') return statuses[server.id]?.online === true;
  return true;
}

function passesSearch(server, search) {
  if (search === '') return true;
  const needle = search.toLowerCase();
  if (server.name.toLowerCase().includes(needle)) return true;
  if ((server.description ?? '').toLowerCase().includes(needle)) return true;
  return (server.tags ?? []).some((t) => t.toLowerCase().includes(needle));
}

/** The servers that pass the chip, then the search text (not trimmed). */
export function visibleServers(servers, filter, search, statuses) {
  return servers.filter((s) => passesChip(s, filter, statuses) && passesSearch(s, search));
}

/** The hero's background: the trimmed banner address when it is http(s). */
export function heroBanner(server) {
  return server?.bannerUrl == null ? null : webAddress(server.bannerUrl.trim());
}

/** The last played server when it is listed, else the first; null for none. */
export function heroServer(servers, lastPlayedId) {
  if (lastPlayedId != null) {
    const found = servers.find((s) => s.id === lastPlayedId);
    if (found) return found;
  }
  return servers[0] ?? null;
}

/**
 * The hero's tag: "Last played" once a server has been played (the first
 * listed one stands in for one no longer listed); before anything has
 * been played, an invitation.
 */
export function heroTag(lastPlayedId) {
  return lastPlayedId == null ? 'Start here' : 'Last played';
}

/** The one badge of a row: text and style class. */
export function rowBadge(server, status) {
  if (server.isManual) return { text: 'Manual', kind: 'gray' };
  if (status && status.online === false) return { text: 'Offline', kind: 'off' };
  if (server.visibility === 'public') return { text: 'Public', kind: '' };
  return { text: 'Private', kind: 'gray' };
}

export function rowDescription(server, manifest) {
  if (server.description != null) return server.description;
  if (manifest) return `Modded server — ${manifest.files.length} files`;
  return `${server.loader} ${server.minecraftVersion}`;
}

/** Players as count and maximum, or null when either is unknown. */
export function rowPlayers(status) {
  if (!status || status.players == null || status.maxPlayers == null) return null;
  return { players: status.players, max: status.maxPlayers };
}

/** The ping cell: its text and colour ("green", "amber" or "dim"). */
export function rowPing(status) {
  if (!status || !status.online) return { text: '—', tone: 'dim' };
  if (status.pingMs == null) return { text: 'online', tone: 'green' };
  return { text: `${status.pingMs} ms`, tone: status.pingMs < PING_AMBER_MS ? 'green' : 'amber' };
}

/** The directory banner's text, or null while there is no directory error. */
export function directoryBanner(error, fromCache) {
  if (error == null) return null;
  const head = fromCache
    ? 'All directories unreachable — showing your last saved list.'
    : 'A directory is unreachable — the list may be incomplete.';
  return `${head} (${error})`;
}

/** The note of an empty list: nothing listed at all, or nothing left by the search and chips. */
export function emptyListText(servers) {
  return servers.length === 0 ? 'No servers listed yet.' : 'No servers match your filters.';
}
