// Answers to every command when the page runs without the window shell:
// canned data plus the saved settings and the manually added servers, kept
// in memory until the page is reloaded.
import { PRIMARY_DIRECTORY, defaultSettings } from '../shell/defaults.js';
import {
  PREVIEW_NAME,
  PREVIEW_UUID,
  previewSession,
  sampleDescriptor,
  sampleInstance,
  sampleManifest,
  samplePackPath,
  sampleSearch,
  sampleServers,
  sampleVersions,
} from './samples.js';

let savedSettings = null;
let manualServers = [];

/** Forget the in-memory state, as a reload does. */
export function resetPreview() {
  savedSettings = null;
  manualServers = [];
}

function hostOf(address) {
  let host;
  if (address.startsWith('[')) {
    const end = address.indexOf(']');
    host = address.slice(1, end < 0 ? undefined : end);
  } else {
    const colon = address.indexOf(':');
    host = colon < 0 ? address : address.slice(0, colon);
  }
  return host.includes(':') ? `[${host}]` : host;
}

export function addManualServer(server) {
  const address = server.address.trim();
  const manifest = (server.manifestUrl ?? '').trim();
  const version = (server.minecraftVersion ?? '').trim();
  const listing = {
    id: `manual-${Date.now()}`,
    name: server.name.trim(),
    description: `Added manually (${address})`,
    bannerUrl: null,
    tags: [],
    minecraftVersion: version === '' ? '1.20.1' : version,
    loader: server.loader,
    manifestUrl: manifest !== '' ? manifest : `http://${hostOf(address)}/manifest`,
    visibility: 'public',
    isOwner: true,
    isAdmin: false,
    isManual: true,
    sourceDirectory: null,
    address,
  };
  manualServers.push(listing);
  return listing;
}

const SAMPLE_PLAYERS = ['Alex', 'Steve', 'Nora', 'Kai', 'Mila', 'Theo'];

function playerSample() {
  return [
    { name: PREVIEW_NAME, id: PREVIEW_UUID },
    ...SAMPLE_PLAYERS.map((name) => ({ name, id: name.toLowerCase() })),
  ];
}

function previewListing(id, name) {
  return {
    id,
    name,
    description: null,
    bannerUrl: null,
    tags: [],
    minecraftVersion: '1.19.2',
    loader: 'forge',
    visibility: 'private',
    isOwner: true,
    isAdmin: true,
    isManual: false,
    sourceDirectory: PRIMARY_DIRECTORY,
    address: null,
  };
}

const answers = {
  get_session: previewSession,
  refresh: previewSession,
  poll_token: previewSession,
  load_settings: () => savedSettings ?? defaultSettings(),
  save_settings: (a) => {
    if (a.settings === undefined) throw new Error('missing argument: settings');
    savedSettings = a.settings;
    return null;
  },
  get_total_memory_mb: () => 16384,
  list_servers: () => ({ servers: [...sampleServers(), ...manualServers], fromCache: false, error: null }),
  add_manual_server: (a) => addManualServer(a.server),
  remove_manual_server: (a) => {
    manualServers = manualServers.filter((s) => s.id !== a.id);
    return null;
  },
  fetch_status: () => ({
    online: true,
    players: 12,
    maxPlayers: 100,
    motd: 'Bienvenue sur Tarnavel !',
    pingMs: 42,
    playerSample: playerSample(),
  }),
  fetch_manifest: sampleManifest,
  fetch_manifest_with_auth: sampleManifest,
  list_whitelist: () => [
    { uuid: PREVIEW_UUID, username: PREVIEW_NAME },
    { uuid: 'preview-uuid-0002', username: 'Alex' },
  ],
  list_admins: () => ({
    admins: [{ uuid: PREVIEW_UUID, username: PREVIEW_NAME }],
    owner_uuid: PREVIEW_UUID,
    owner_username: PREVIEW_NAME,
  }),
  list_host_fs: () => {
    const mtime = '2026-10-09T12:00:00Z';
    return [
      { name: 'mods', dir: true, size: 0, mtime },
      { name: 'config', dir: true, size: 0, mtime },
      { name: 'server.properties', dir: false, size: 1024, mtime },
      { name: 'survie.json', dir: false, size: 2048, mtime },
    ];
  },
  read_host_file: () => 'online-mode=true\nmax-players=100\nmotd=Bienvenue sur Tarnavel\n',
  start_device_login: () => ({
    device_code: 'preview-device-code',
    user_code: 'PREVIEW',
    verification_uri: 'https://microsoft.com/link',
    verification_uri_complete: 'https://microsoft.com/link?otc=PREVIEW',
    expires_in: 900,
    interval: 5,
    message: 'Preview mode: signing in simulates instantly.',
  }),
  pick_file: () => 'C:\\preview\\selected-file.png',
  pick_image: () => 'C:\\preview\\selected-file.png',
  pick_java_path: () => 'C:\\preview\\selected-file.png',
  upload_server_asset: () => 'https://files.tarnavel.example/mods/survie/assets/preview.png?v=1',
  create_server: () => ({
    data: { ...previewListing('preview-server', 'Preview Server'), manifestUrl: '' },
    errors: [],
  }),
  update_server: () => ({
    data: { ...previewListing('preview-server', 'Preview Server'), manifestUrl: '' },
    errors: [],
  }),
  publish_backend: () => ({
    published: [
      {
        ...previewListing('preview-backend', 'My Backend Server'),
        manifestUrl: 'http://backend.example:8080/servers/my-server/manifest',
        visibility: 'public',
      },
    ],
    skipped: ['Already Listed'],
    errors: [],
  }),
  add_whitelist: () => ({ data: { uuid: 'preview-uuid-0001', username: 'AddedPlayer' }, errors: [] }),
  add_admin: () => ({ data: { uuid: 'preview-uuid-0001', username: 'AddedPlayer' }, errors: [] }),
  remove_whitelist: () => ({ errors: [] }),
  remove_admin: () => ({ errors: [] }),
  delete_server: () => ({ errors: [] }),
  launch_game: () => {
    throw new Error('Cannot launch the game in browser preview.');
  },
  launch_instance: () => {
    throw new Error('Cannot launch the game in browser preview.');
  },
  server_game_dir: () => 'C:\\preview\\instances\\server-preview',
  has_curseforge_key: () => false,
  set_curseforge_key: () => null,
  pick_pack: samplePackPath,
  pack_instances: () => [{ ...sampleInstance(), worlds: 3 }],
  pack_search: sampleSearch,
  pack_versions: sampleVersions,
  pack_open: sampleDescriptor,
  pack_open_remote: sampleDescriptor,
  pack_scan_server: () => {
    const [clientOnly, both] = sampleDescriptor().files;
    return [
      { file: clientOnly.path, modName: 'zoomify', verdict: 'client', reasons: ['declared client-only by the pack'] },
      { file: both.path, modName: 'lithium', verdict: 'both', reasons: [] },
    ];
  },
  pack_deploy_server: () => ({
    uploaded: 42,
    skipped: 1,
    modsBoth: 30,
    modsServer: 3,
    modsClientOnly: 9,
    configs: 12,
    warnings: ['mods/foo.jar skipped (unverified)'],
  }),
  pack_install_client: sampleInstance,
  pack_delete_instance: () => ({ kept: [] }),
  pack_deletion_failures: () => [],
};

/** The commands the preview answers (the rest answer null). */
export function previewCommands() {
  return Object.keys(answers);
}

/** The preview's answer to a command; unknown commands answer null. */
export function previewInvoke(name, args) {
  const answer = Object.hasOwn(answers, name) ? answers[name] : null;
  return answer ? answer(args ?? {}) : null;
}
