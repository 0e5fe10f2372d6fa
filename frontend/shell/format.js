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
