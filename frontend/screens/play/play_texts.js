// The texts the play screen derives from a server's manifest, live status
// and sync progress, and the launch options it sends.
import { launchRecord } from '../../shell/contract.js';
import { formatFileSize, webAddress } from '../../shell/format.js';

export function playersText(status) {
  if (!status || status.players == null) return '—';
  return `${status.players}/${status.maxPlayers ?? 0}`;
}

export function pingText(status) {
  if (!status || status.pingMs == null) return '—';
  return `${status.pingMs} ms`;
}

export function modsText(manifest) {
  if (!manifest) return '—';
  return String(manifest.files.filter((f) => f.category === 'mods').length);
}

export function packSizeText(manifest) {
  if (!manifest) return '—';
  return formatFileSize(manifest.files.reduce((sum, f) => sum + f.size, 0));
}

/**
 * The About tab's description: the listing's own (what its admin wrote, as
 * its row shows it), else the manifest's. A server added by address has
 * only the launcher's note of its address as its own, so the manifest's
 * comes first there.
 */
export function aboutText(server, manifest) {
  const own = server.description ?? null;
  const packed = manifest?.description ?? null;
  return (server.isManual ? (packed ?? own) : (own ?? packed)) ?? 'No description provided.';
}

/** "all", then every category in the order it first appears. */
export function categories(manifest) {
  const seen = ['all'];
  for (const f of manifest?.files ?? []) if (!seen.includes(f.category)) seen.push(f.category);
  return seen;
}

export function listedFiles(manifest, category) {
  const files = manifest?.files ?? [];
  return category === 'all' ? files : files.filter((f) => f.category === category);
}

export function percentText(progress) {
  if (!progress || progress.total === 0) return '0%';
  return `${Math.round((progress.current / progress.total) * 100)}%`;
}

/** The listing's banner unless it is blank, else the manifest's; http(s) only. */
export function bannerAddress(server, manifest) {
  const own = server.bannerUrl;
  return webAddress(own != null && own.trim() !== '' ? own : manifest?.banner);
}

export function launchOptions(gameDir, manifest, session, settings) {
  return launchRecord({
    game_dir: gameDir,
    version: manifest.minecraft.version,
    loader_type: manifest.minecraft.loader.type,
    loader_version: manifest.minecraft.loader.version,
    username: session.username,
    uuid: session.uuid,
    access_token: session.access_token,
    server_address: manifest.address,
    server_port: manifest.port,
    memory_min_mb: settings.memory_min_mb,
    memory_max_mb: settings.memory_max_mb,
    width: settings.width,
    height: settings.height,
    fullscreen: settings.fullscreen,
    java_path: settings.java_path,
    jvm_args: settings.jvm_args,
  });
}

// The preparation's steps as the player reads them.
const STAGES = {
  version: 'Game version',
  files: 'Checking game files',
  java: 'Java runtime',
  download: 'Libraries and assets',
  loader: 'Mod loader',
  libraries: 'Loader libraries',
  verify: 'Verifying files',
  natives: 'Native libraries',
  start: 'Starting the game',
};

/** A preparation step's name as the player reads it. */
export function stageName(stage) {
  return STAGES[stage] ?? 'Preparing';
}

function megabytes(bytes) {
  return `${(bytes / 1e6).toFixed(1)} MB`;
}

// A count of bytes in the unit its total reads best in: MB from 1 MB on,
// kB below, so a small batch never reads "0.0 MB of 0.0 MB".
function sized(bytes, total = bytes) {
  return total >= 1e6 ? megabytes(bytes) : `${Math.round(bytes / 1e3)} kB`;
}

function clock(seconds) {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** The fraction (0 to 1) a launch-progress value shows on the bar: bytes, else files, else the bundle's jobs. */
export function prepareFraction(p) {
  if (!p) return 0;
  if (p.bytesTotal > 0) return Math.min(1, p.bytesDone / p.bytesTotal);
  if (p.filesTotal > 0) return Math.min(1, p.filesDone / p.filesTotal);
  if (p.bundleTotal > 0) return Math.min(1, p.bundleDone / p.bundleTotal);
  return 0;
}

/** "Libraries and assets · 12/40 files · 80.0 of 185.0 MB · 3.0 MB/s · 0:35 left", or the stall. */
export function prepareLine(p) {
  if (!p) return 'Preparing…';
  const parts = [STAGES[p.stage] ?? 'Preparing'];
  // Both counts are of files: a step first looks at each of its files
  // (the bundle's count), then fetches those it lacks.
  if (p.filesTotal > 0) parts.push(`${p.filesDone}/${p.filesTotal} files`);
  else if (p.bundleTotal > 0) parts.push(`${p.bundleDone}/${p.bundleTotal} files checked`);
  if (p.bytesTotal > 0) parts.push(`${sized(p.bytesDone, p.bytesTotal)} of ${sized(p.bytesTotal)}`);
  if (p.stalled) {
    parts.push('stalled: no data for 10 s');
  } else if (p.bytesTotal > 0 && p.bytesDone < p.bytesTotal) {
    if (p.bytesPerSecond > 0) parts.push(`${sized(p.bytesPerSecond)}/s`);
    if (p.etaSeconds != null) parts.push(`${clock(p.etaSeconds)} left`);
  }
  return parts.join(' · ');
}

/** Where a failed Play stopped: in the sync, at a preparation step, or before the first. */
export function stoppedLine(step, p) {
  if (step === 'sync') return "Stopped while syncing the server's files";
  if (p?.stage) return `Stopped at: ${STAGES[p.stage] ?? 'Preparing'}`;
  return 'Stopped before the game started';
}

/** Why Play cannot start when the server's manifest could not be read. */
export function manifestMissingLine(url) {
  return `Play cannot start: the server's file list could not be read from ${url}.`;
}

/** The bar's line once the game has started: running, crashed or ended; null before. */
export function gameLine(phase) {
  return { launched: 'The game is running', crashed: 'The game crashed', exited: 'The game has ended' }[phase] ?? null;
}
