// The texts the play screen derives from a server's manifest, live status
// and sync progress, and the launch options it sends.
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
  return {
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
  };
}
