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
