// Small text helpers shared by several screens.

/** Size text of a byte count: "1.5 MB", "12 KB", "512 B". */
export function formatFileSize(n) {
  if (n >= 1048576) return `${(Math.round((n / 1048576) * 10) / 10).toFixed(1)} MB`;
  if (n >= 1024) return `${Math.round(n / 1024)} KB`;
  return `${n} B`;
}

/** The `source` key the pack commands take for a catalogue source. */
export function catalogueSourceKey(source) {
  return source === 'curseForge' ? 'curseforge' : 'modrinth';
}

/** The first character of a name, "?" for an empty one. */
export function initialOf(name) {
  return name.length > 0 ? [...name][0] : '?';
}

/** The normalised form of an absolute http or https address, else null. */
export function webAddress(text) {
  if (text == null) return null;
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
}

const GAME_PORT = 25565;

/**
 * A game server's address as a player types it ("host", "host:port",
 * "[IPv6]:port", or a bare IPv6 address) split into what the status
 * exchange takes; null when it is blank or its port is not 1-65535.
 */
export function gameAddress(text) {
  const t = String(text ?? '').trim();
  if (t === '') return null;
  let host = t;
  let port = null;
  const bracketed = /^\[([^\]]+)\](?::(.*))?$/.exec(t);
  if (bracketed) [, host, port = null] = bracketed;
  else if (t.split(':').length === 2) [host, port] = t.split(':');
  if (host.trim() === '') return null;
  if (port === null) return { address: host, port: GAME_PORT };
  if (!/^\d{1,5}$/.test(port) || Number(port) < 1 || Number(port) > 65535) return null;
  return { address: host, port: Number(port) };
}

/** Where a listing's live status is read: the address a player gave, else its manifest's. */
export function statusTarget(listing, manifest) {
  const given = listing?.isManual ? gameAddress(listing.address) : null;
  if (given) return given;
  return manifest ? { address: manifest.address, port: manifest.port } : null;
}
