// The page's complete default settings, matching the back end's defaults.
// The addresses come from the back end's endpoint record (src/app/endpoints.hpp).
import endpoints from 'virtual:tarnavel-endpoints';

export const PRIMARY_DIRECTORY = endpoints.primaryDirectory;
// The three mirror directories: one host, the paths "/a", "/b" and "/c".
export const MIRROR_DIRECTORIES = ['a', 'b', 'c'].map((path) => `https://${endpoints.mirrorDirectoryHost}/${path}`);
// The public service that serves a player's head by UUID under /avatar/.
export const AVATAR_SERVICE = endpoints.avatars;
export const FILE_HOST = endpoints.fileHost;

export function defaultSettings() {
  return {
    directory_url: PRIMARY_DIRECTORY,
    game_dir: './game',
    memory_min_mb: 1024,
    memory_max_mb: 4096,
    width: 1280,
    height: 720,
    fullscreen: false,
    java_path: null,
    jvm_args: '',
    close_on_launch: false,
    last_played_server_id: null,
    accent: null,
    theme_pack: null,
    extra_directory_urls: [...MIRROR_DIRECTORIES],
    manual_servers: [],
  };
}
