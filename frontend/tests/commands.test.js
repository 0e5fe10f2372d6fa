import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import * as contract from 'virtual:tarnavel-contract';
import * as commands from '../shell/commands.js';
import { COMMANDS } from '../shell/contract.js';
import { SHELL_FACILITIES, commandsSource, outputFile, wrapperName } from '../tools/commands_source.js';
import { installShell, removeShell } from './fake_shell.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(js|svelte)$/.test(entry.name) ? [path] : [];
  });
}

afterEach(() => {
  if (window.__SHELL__) removeShell();
});

describe('the command wrappers', () => {
  it('are what the generator makes of the current contract', () => {
    // Stale after a change to the command table: run `node tools/commands_source.js`.
    expect(readFileSync(outputFile, 'utf8')).toBe(commandsSource(contract));
  });

  it('give one function per command of the table and per facility of the window', () => {
    const expected = [...COMMANDS.map(wrapperName), ...Object.keys(SHELL_FACILITIES)].sort();
    expect(Object.keys(commands).sort()).toEqual(expected);
  });

  it("pass the arguments through the bridge and give back the command's answer", async () => {
    const shell = installShell({
      list_servers: (args) => ({ servers: [], fromCache: false, error: args.query }),
      get_total_memory_mb: 2048,
      'shell:window.title': 'T',
    });
    const args = { directoryUrl: 'https://d.test', accessToken: 't', query: 'q' };
    expect(await commands.listServers(args)).toEqual({ servers: [], fromCache: false, error: 'q' });
    expect(await commands.getTotalMemoryMb()).toBe(2048);
    expect(await commands.windowTitle()).toBe('T');
    expect(shell.calls).toEqual([
      { name: 'list_servers', args },
      { name: 'get_total_memory_mb', args: {} },
      { name: 'shell:window.title', args: {} },
    ]);
  });

  it('refuse, before the call leaves the page, a key the command does not take or a required key left out', async () => {
    const shell = installShell();
    const cases = [
      [
        () => commands.listServers({ directoryURL: 'https://d.test', query: '' }),
        /list_servers: unknown argument directoryURL/,
      ],
      [
        () => commands.listServers({ directoryURL: 'https://d.test', query: '' }),
        /list_servers: no value for directoryUrl/,
      ],
      [() => commands.serverGameDir(), /server_game_dir: no value for serverId/],
      [() => commands.openUrl({ url: 'https://x.test', target: '_blank' }), /open_url: unknown argument target/],
    ];
    for (const [call, message] of cases) {
      const outcome = call();
      expect(outcome).toBeInstanceOf(Promise);
      await expect(outcome).rejects.toThrow(message);
    }
    expect(shell.calls).toEqual([]);
  });
});

describe('the screens and the frame', () => {
  it('reach the back end only through the command wrappers', () => {
    const callsInvoke = (text) => /\binvoke\s*\(/.test(text);
    expect(callsInvoke("await invoke('load_settings')")).toBe(true);
    expect(callsInvoke('await commands.loadSettings()')).toBe(false);
    const direct = ['screens', 'frame']
      .flatMap((dir) => sources(join(root, dir)))
      .filter((path) => callsInvoke(readFileSync(path, 'utf8')))
      .map((path) => relative(root, path));
    expect(direct).toEqual([]);
  });
});
