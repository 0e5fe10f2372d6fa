import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  COMMANDS,
  EVENTS,
  LAUNCH_OPTION_FIELDS,
  argumentFaults,
  commandArgs,
  launchRecord,
  payloadFaults,
  resultFaults,
  settingsDefaults,
  shapeFaults,
} from '../shell/contract.js';
import { launchOptions } from '../screens/play/play_texts.js';
import { ADDED_SERVER_LOADERS, LOADERS, SERVER_FORM_LOADERS } from '../shell/loaders.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const skipped = new Set(['node_modules', 'dist', 'tests', 'tools', 'assets']);

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return skipped.has(entry.name) ? [] : sources(path);
    return /\.(js|svelte)$/.test(entry.name) && entry.name !== 'vite.config.js' ? [path] : [];
  });
}

// Every quoted name in the first argument of a call to one of the callers
// ("invoke(cond ? 'a' : 'b', ...)" names both), as [file, name] pairs.
function namesCalled(callers) {
  const call = new RegExp(`\\b(?:${callers.join('|')})\\(([^,()]*)`, 'g');
  return sources(root).flatMap((path) => {
    const text = readFileSync(path, 'utf8');
    return [...text.matchAll(call)].flatMap((m) =>
      [...m[1].matchAll(/'([^']*)'|"([^"]*)"/g)].map((q) => [relative(root, path), q[1] ?? q[2]]),
    );
  });
}

// Names under "shell:" are the window's own facilities, answered by the
// shell before the command table.
const invoked = namesCalled(['invoke', 'windowCommand']).filter(([, name]) => !name.startsWith('shell:'));
const listened = namesCalled(['listen', 'subscribe']);

describe("the page's side of the contract", () => {
  it('finds the calls it checks', () => {
    expect(invoked.map(([, name]) => name)).toEqual(
      expect.arrayContaining(['launch_game', 'add_admin', 'close_window']),
    );
    expect(listened.map(([, name]) => name)).toEqual(expect.arrayContaining(['launch-log', 'pack-progress']));
  });

  it('invokes only commands of the table and listens only to events the back end sends', () => {
    expect(invoked.filter(([, name]) => !COMMANDS.includes(name))).toEqual([]);
    expect(listened.filter(([, name]) => !EVENTS.includes(name))).toEqual([]);
  });

  it('subscribes to events only through their typed wrappers, and reads no failure out of its text', () => {
    const bare = sources(root).filter(
      (path) => relative(root, path) !== 'shell/events.js' && /\blisten\('/.test(readFileSync(path, 'utf8')),
    );
    expect(bare.map((path) => relative(root, path))).toEqual([]);
    const words = readFileSync(join(root, 'shell', 'failure_text.js'), 'utf8');
    expect(words).not.toMatch(/new RegExp|\.test\(|\.exec\(|\.match\(/);
  });

  it('launches with exactly the back end’s launch option fields', () => {
    const manifest = { minecraft: { version: '1.20.1', loader: { type: 'fabric', version: '0.15.0' } } };
    const session = { username: 'Alex', uuid: 'u', access_token: 't' };
    const settings = { memory_min_mb: 1, memory_max_mb: 2, width: 3, height: 4, fullscreen: false, jvm_args: '' };
    const options = launchOptions('/g', manifest, session, settings);
    const required = LAUNCH_OPTION_FIELDS.filter((f) => f.required).map((f) => f.name);
    expect(Object.keys(options)).toEqual(expect.arrayContaining(required));
    expect(LAUNCH_OPTION_FIELDS.map((f) => f.name)).toEqual(expect.arrayContaining(Object.keys(options)));
  });

  it("checks a call's arguments against the command's argument specs", () => {
    const good = { directoryUrl: 'https://d.test', accessToken: 't', query: '' };
    expect(argumentFaults('list_servers', good)).toEqual([]);
    const { directoryUrl: _, ...rest } = good;
    expect(argumentFaults('list_servers', { ...rest, directoryURL: 'https://d.test' })).toEqual([
      'list_servers: unknown argument directoryURL',
      'list_servers: no value for directoryUrl',
    ]);
    expect(argumentFaults('list_servers', { ...good, query: 3 })).toEqual(['list_servers: query is not a string']);
    // A record argument's fields, by the table its decoder walks.
    const settings = settingsDefaults();
    expect(argumentFaults('save_settings', { settings })).toEqual([]);
    expect(argumentFaults('save_settings', { settings: { ...settings, memory_max_mb: 'lots' } })).toEqual([
      'save_settings: settings.memory_max_mb: not an integer',
    ]);
    expect(argumentFaults('add_manual_server', { server: { name: 7 } })).toEqual([
      'add_manual_server: server.name: not a string',
    ]);
    expect(argumentFaults('launch_game', { options: { game_dir: '/g', width: 'wide' } })).toEqual([
      'launch_game: options.width: not an integer',
    ]);
    expect(commandArgs('close_window')).toEqual([]);
    expect(commandArgs('no_such_command')).toBeUndefined();
  });

  it('refuses a launch record with a field missing or unknown to the back end', () => {
    const full = Object.fromEntries(LAUNCH_OPTION_FIELDS.map((f) => [f.name, f.name]));
    expect(launchRecord(full)).toEqual(full);
    const { game_dir: _, ...withoutDir } = full;
    expect(() => launchRecord(withoutDir)).toThrow('launch options: no value for game_dir');
    expect(() => launchRecord({ ...full, game_speed: 2 })).toThrow('launch options: unknown field game_speed');
  });

  it('holds an answer to the shape its command declares and a payload to its event’s', () => {
    const server = {
      id: 's',
      name: 'S',
      description: null,
      bannerUrl: null,
      tags: [],
      minecraftVersion: '1.20.1',
      loader: 'fabric',
      manifestUrl: 'https://h.test/m',
      visibility: 'public',
      isOwner: false,
      isAdmin: false,
      isManual: false,
      sourceDirectory: null,
      address: null,
    };
    expect(resultFaults('list_servers', { servers: [server], fromCache: true, error: null })).toEqual([]);
    const { address: _, ...noAddress } = server;
    expect(
      resultFaults('list_servers', { servers: [{ ...noAddress, adress: 'h' }], fromCache: 1, error: null }),
    ).toEqual([
      'list_servers.servers[0]: no address',
      'list_servers.servers[0]: unknown key adress',
      'list_servers.fromCache: not a boolean',
    ]);
    // A test's answer may leave keys out, never rename one.
    expect(resultFaults('list_servers', { servers: [{ id: 's' }] }, true)).toEqual([]);
    expect(resultFaults('list_servers', { servers: [{ ID: 's' }] }, true)).toEqual([
      'list_servers.servers[0]: unknown key ID',
    ]);
    expect(resultFaults('close_window', null)).toEqual([]);
    expect(resultFaults('pick_pack', 3)).toEqual(['pick_pack: not a string']);
    expect(payloadFaults('launch-close', { code: 137, gameDir: '/g' })).toEqual([]);
    expect(payloadFaults('launch-log', 'x')).toEqual(['launch-log: not an object']);
    expect(payloadFaults('launch-log', { line: 'x' })).toEqual(['launch-log: no gameDir']);
    expect(payloadFaults('sync-progress', { current: 1, total: 2, text: '' }, true)).toEqual([
      'sync-progress: unknown key text',
    ]);
    expect(COMMANDS.filter((name) => resultFaults(name, Symbol('no value')).length === 0)).toEqual([]);
    expect(EVENTS.filter((name) => payloadFaults(name, Symbol('no value')).length === 0)).toEqual([]);
  });

  it('reads each form of a shape', () => {
    const cases = [
      [{ map: 'integer' }, { a: 1, b: 2.5 }, ['m.b: not an integer']],
      [{ enum: ['a', 'b'] }, 'c', ['m: not one of the names']],
      [{ nullable: { list: 'number' } }, null, []],
      [{ list: 'any' }, [1, 'x', null], []],
      [{ record: 'R', fields: { k: 'string' }, open: true }, { k: 'v', more: 1 }, []],
      ['object', [], ['m: not an object']],
    ];
    for (const [shape, value, faults] of cases) expect(shapeFaults(shape, value, 'm')).toEqual(faults);
  });
});

describe('the mod loaders', () => {
  it('are the launch’s own list, each named once, with the choices the forms offer', () => {
    expect(LOADERS.map((l) => l.value)).toEqual(['forge', 'neoforge', 'fabric', 'legacyfabric', 'quilt']);
    expect(LOADERS.map((l) => l.label)).toEqual(['Forge', 'NeoForge', 'Fabric', 'Legacy Fabric', 'Quilt']);
    expect(SERVER_FORM_LOADERS.map((l) => l.label)).toEqual(['Fabric', 'Forge', 'NeoForge']);
    expect(ADDED_SERVER_LOADERS.map((l) => l.label)).toEqual(['Forge', 'Fabric', 'NeoForge']);
  });
});
