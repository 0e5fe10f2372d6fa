import { afterEach, describe, expect, it } from 'vitest';
import { installShell, removeShell } from './fake_shell.js';
import { hasShellApi, invoke, listen } from '../shell/bridge.js';

afterEach(removeShell);

describe('invoke through the window shell', () => {
  it('sends the arguments (an empty object by default) and gives back the result', async () => {
    const shell = installShell({ get_total_memory_mb: 16384, save_settings: undefined });
    expect(hasShellApi()).toBe(true);
    expect(await invoke('get_total_memory_mb')).toBe(16384);
    expect(await invoke('save_settings', { settings: { close_on_launch: true } })).toBeNull();
    expect(shell.calls).toEqual([
      { name: 'get_total_memory_mb', args: {} },
      { name: 'save_settings', args: { settings: { close_on_launch: true } } },
    ]);
  });

  it('turns a rejected failure into an error with its text, kind and values', async () => {
    installShell({
      sync_mods: { reject: { text: 'download failed: 500', kind: 'http-status', values: { status: '500' } } },
    });
    const err = await invoke('sync_mods', { manifestUrl: 'u', gameDir: '/g' }).catch((e) => e);
    expect(String(err)).toBe('download failed: 500');
    expect([err.failureKind, err.values]).toEqual(['http-status', { status: '500' }]);
  });

  it('turns a rejected text into an error whose text form is that text alone', async () => {
    installShell({ refresh: { reject: 'not implemented yet: refresh' } });
    const err = await invoke('refresh', { refreshToken: 'r' }).catch((e) => e);
    expect(err).toBeInstanceOf(Error);
    expect(err.message).toBe('not implemented yet: refresh');
    expect(String(err)).toBe('not implemented yet: refresh');
    expect(`Save failed: ${err}`).toBe('Save failed: not implemented yet: refresh');
  });

  it('passes an error object on unchanged', async () => {
    const original = new TypeError('boom');
    installShell({ x: { reject: original } });
    expect(await invoke('x').catch((e) => e)).toBe(original);
  });
});

describe('listen', () => {
  it('hands the payload alone to the handler and ends with the returned function', async () => {
    const shell = installShell();
    const got = [];
    const stop = await listen('launch-log', (p) => got.push(p));
    shell.emit('launch-log', { line: 'hello', gameDir: '/g' });
    stop();
    expect(got).toEqual([{ line: 'hello', gameDir: '/g' }]);
    expect(shell.listening('launch-log')).toBe(false);
  });

  it('without the shell resolves with a function that does nothing', async () => {
    expect(hasShellApi()).toBe(false);
    const stop = await listen('launch-log', () => {});
    expect(stop()).toBeUndefined();
  });
});
