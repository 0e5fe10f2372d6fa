// The page's complete default settings, matching the back end's defaults.
export const PRIMARY_DIRECTORY = 'https://directory.tarnavel.example';
export const MIRROR_DIRECTORIES = [
  'https://mirror.tarnavel.example/a',
  'https://mirror.tarnavel.example/b',
  'https://mirror.tarnavel.example/c',
];
// The public service that serves a player's head by UUID under /avatar/.
export const AVATAR_SERVICE = 'https://mc-heads.net';
export const FILE_HOST = 'https://files.tarnavel.example';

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
