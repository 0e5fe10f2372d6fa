// Canned data that the page shows when it runs outside the window shell.
import { FILE_HOST, PRIMARY_DIRECTORY } from '../shell/defaults.js';

export const PREVIEW_UUID = 'preview-uuid-0000';
export const PREVIEW_NAME = 'PreviewPlayer';
const BANNER = 'https://picsum.photos/1200/400';

export function previewSession() {
  return {
    access_token: 'preview-access-token',
    refresh_token: '',
    username: PREVIEW_NAME,
    uuid: PREVIEW_UUID,
    expires_at: Math.floor(Date.now() / 1000) + 31536000,
  };
}

function manifestUrl(id) {
  return `${FILE_HOST}/servers/${id}/manifest`;
}

export function sampleServers() {
  const base = { isManual: false, sourceDirectory: PRIMARY_DIRECTORY, address: null };
  return [
    {
      ...base,
      id: 'survie',
      name: 'Serveur Survie',
      description: 'Un monde survie ouvert à tous, avec une communauté active et bienveillante.',
      bannerUrl: BANNER,
      tags: ['survie', 'vanilla', 'communauté'],
      minecraftVersion: '1.19.2',
      loader: 'forge',
      manifestUrl: manifestUrl('survie'),
      visibility: 'public',
      isOwner: true,
      isAdmin: true,
    },
    {
      ...base,
      id: 'minigames',
      name: 'Minigames',
      description: 'Des mini-jeux rapides à jouer entre amis tous les soirs.',
      bannerUrl: BANNER,
      tags: ['minijeux', 'pvp'],
      minecraftVersion: '1.20.1',
      loader: 'fabric',
      manifestUrl: manifestUrl('minigames'),
      visibility: 'public',
      isOwner: false,
      isAdmin: false,
    },
    {
      ...base,
      id: 'create-above',
      name: 'Create: Above and Beyond',
      description: 'Un modpack technique centré sur les machines et l’automatisation.',
      bannerUrl: null,
      tags: ['modpack', 'create', 'technique'],
      minecraftVersion: '1.18.2',
      loader: 'forge',
      manifestUrl: manifestUrl('create-above'),
      visibility: 'private',
      isOwner: false,
      isAdmin: true,
    },
  ];
}

export function sampleManifest() {
  const first = sampleServers()[0];
  const file = (id, name, filename, sha1, size, side, category, required) => ({
    id,
    name,
    filename,
    url: '',
    sha1,
    size,
    side,
    category,
    required,
  });
  return {
    id: 'survie',
    name: 'Serveur Survie',
    description: first.description,
    address: '203.0.113.10',
    port: 25565,
    icon: null,
    banner: first.bannerUrl,
    manifestVersion: 3,
    minecraft: { version: '1.19.2', loader: { type: 'forge', version: '43.3.8' } },
    files: [
      file('1', 'Client Tweaks', 'client-tweaks-1.0.jar', 'aaaa1111', 15728640, 'client', 'mods', true),
      file('2', 'Shared Core', 'shared-core-2.3.jar', 'bbbb2222', 30000000, 'both', 'mods', true),
      file('3', 'Soft Shaders', 'soft-shaders.zip', 'cccc3333', 3500000, 'client', 'shaderpacks', false),
      file('4', 'Options', 'options.txt', 'dddd4444', 4096, 'client', 'config', true),
    ],
  };
}

const PACK = {
  source: 'modrinth',
  sourceId: 'fab-opt',
  slug: 'fabulous-optimized',
  name: 'Fabulous Optimized',
  version: '6.5.0',
  author: 'Preview Author',
  summary: 'A light performance pack.',
  mcVersion: '1.21.1',
  loader: 'fabric',
  loaderVersion: '0.16.9',
};
const PACK_PATH = 'C:\\preview\\fabulous-optimized-6.5.0.mrpack';

export function sampleInstance() {
  return {
    slug: `${PACK.slug}-6.5.0`,
    name: PACK.name,
    version: PACK.version,
    source: PACK.source,
    sourceId: PACK.sourceId,
    mcVersion: PACK.mcVersion,
    loader: PACK.loader,
    loaderVersion: PACK.loaderVersion,
    iconUrl: null,
    gameDir: `C:\\preview\\instances\\${PACK.slug}-6.5.0`,
    mods: 74,
  };
}

export function samplePackPath() {
  return PACK_PATH;
}

export function sampleSearch() {
  return [
    {
      source: 'modrinth',
      id: PACK.sourceId,
      slug: PACK.slug,
      name: PACK.name,
      author: PACK.author,
      summary: PACK.summary,
      iconUrl: null,
      downloads: 5300000,
    },
    {
      source: 'modrinth',
      id: 'adv-tech',
      slug: 'adventure-tech',
      name: 'Adventure Tech',
      author: 'Someone',
      summary: 'Machines and exploration.',
      iconUrl: null,
      downloads: 1200000,
    },
  ];
}

export function sampleVersions() {
  return [
    {
      fileRef: `https://cdn.modrinth.com/data/${PACK.sourceId}/versions/6.5.0/${PACK.slug}-6.5.0.mrpack`,
      name: `${PACK.name} 6.5.0`,
      mcVersion: '1.21.1',
      loader: 'fabric',
      releaseType: 'release',
      isServerPack: false,
    },
  ];
}

export function sampleDescriptor() {
  const mod = (path, sha1, size, envClient, envServer) => ({
    path,
    sha1,
    sha512: null,
    size,
    urls: [`https://cdn.modrinth.com/data/preview/${path}`],
    envClient,
    envServer,
    required: true,
    needsResolve: false,
  });
  return {
    meta: {
      source: PACK.source,
      sourceId: PACK.sourceId,
      name: PACK.name,
      version: PACK.version,
      author: PACK.author,
      summary: PACK.summary,
      mcVersion: PACK.mcVersion,
      loader: PACK.loader,
      loaderVersion: PACK.loaderVersion,
      iconUrl: null,
    },
    archivePath: PACK_PATH,
    overridesRoot: 'overrides',
    serverOverridesRoot: 'server-overrides',
    serverPackUrl: null,
    files: [
      mod('mods/zoomify.jar', 'eeee5555', 250000, 'required', 'unsupported'),
      mod('mods/lithium.jar', 'ffff6666', 700000, 'required', 'required'),
    ],
  };
}
