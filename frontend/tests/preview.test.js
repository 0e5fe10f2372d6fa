import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from '../shell/bridge.js';
import { checkSession } from '../shell/startup.js';
import { defaultSettings } from '../shell/defaults.js';
import { addManualServer, previewCommands, previewInvoke, resetPreview } from '../preview/preview.js';
import { COMMANDS, resultFaults } from '../shell/contract.js';

afterEach(resetPreview);

// The arguments the preview's answers read; the others take none they use.
const PREVIEW_ARGS = {
  save_settings: () => ({ settings: defaultSettings() }),
  add_manual_server: () => ({
    server: { name: 'Mine', address: 'example.org', manifestUrl: '', minecraftVersion: '', loader: 'fabric' },
  }),
  remove_manual_server: () => ({ id: 'manual-1' }),
};

describe('preview mode', () => {
  it('answers every command it knows with the shape the back end declares', () => {
    expect(previewCommands().filter((name) => !COMMANDS.includes(name))).toEqual([]);
    const faults = previewCommands().flatMap((name) => {
      let answer;
      try {
        answer = previewInvoke(name, PREVIEW_ARGS[name]?.() ?? {});
      } catch {
        return []; // a refusal (a launch) has no answer to check
      }
      return resultFaults(name, answer);
    });
    expect(faults).toEqual([]);
  });

  it('signs the preview player in without a refresh', async () => {
    const { session: s, unread } = await checkSession();
    expect(unread).toBeNull();
    expect(s).toMatchObject({ username: 'PreviewPlayer', uuid: 'preview-uuid-0000', refresh_token: '' });
    expect(s.expires_at).toBeGreaterThan(Date.now() / 1000 + 31536000 - 5);
  });

  it('answers asynchronously, not in the same step', async () => {
    let answered = false;
    const p = invoke('get_total_memory_mb').then((v) => {
      answered = true;
      return v;
    });
    await Promise.resolve();
    expect(answered).toBe(false);
    expect(await p).toBe(16384);
  });

  it('keeps saved settings for the page, defaults after a reset', async () => {
    expect(await invoke('load_settings')).toEqual(defaultSettings());
    const mine = { ...defaultSettings(), accent: 'violet' };
    expect(await invoke('save_settings', { settings: mine })).toBeNull();
    expect(await invoke('load_settings')).toBe(mine);
    resetPreview();
    expect(await invoke('load_settings')).toEqual(defaultSettings());
  });

  it.each([
    ['[::1]:25565', 'http://[::1]/manifest'],
    ['10.0.0.5:25565', 'http://10.0.0.5/manifest'],
    ['  10.0.0.5 ', 'http://10.0.0.5/manifest'],
    ['fe80::1', 'http://fe80/manifest'],
  ])('a manual server at %s gets the manifest URL %s', (address, url) => {
    const l = addManualServer({ name: ' Home ', address, manifestUrl: '', minecraftVersion: '', loader: 'vanilla' });
    expect(l).toMatchObject({
      name: 'Home',
      manifestUrl: url,
      minecraftVersion: '1.20.1',
      isManual: true,
      isOwner: true,
    });
    expect(l.description).toBe(`Added manually (${address.trim()})`);
  });

  it('lists manual servers after the samples and removes only manual ones', async () => {
    const added = await invoke('add_manual_server', {
      server: {
        name: 'Mine',
        address: 'example.org',
        manifestUrl: ' https://x/m ',
        minecraftVersion: '1.21',
        loader: 'fabric',
      },
    });
    expect(added.manifestUrl).toBe('https://x/m');
    let list = await invoke('list_servers');
    expect(list.servers.map((s) => s.id)).toEqual(['survie', 'minigames', 'create-above', added.id]);
    await invoke('remove_manual_server', { id: added.id });
    await invoke('remove_manual_server', { id: 'survie' });
    list = await invoke('list_servers');
    expect(list.servers.map((s) => s.id)).toEqual(['survie', 'minigames', 'create-above']);
  });

  it('launching fails with a plain error; unknown commands answer null', async () => {
    const err = await invoke('launch_game').catch((e) => e);
    expect(String(err)).toBe('Error: Cannot launch the game in browser preview.');
    expect(await invoke('sync_mods')).toBeNull();
    expect(await invoke('no_such_command')).toBeNull();
    await expect(invoke('add_manual_server', {})).rejects.toBeInstanceOf(Error);
  });

  it('status is online with 12 of 100 players and the preview player first', async () => {
    const s = await invoke('fetch_status', { address: 'anything' });
    expect(s).toMatchObject({ online: true, players: 12, maxPlayers: 100, pingMs: 42 });
    expect(s.playerSample).toHaveLength(7);
    expect(s.playerSample[0]).toEqual({ name: 'PreviewPlayer', id: 'preview-uuid-0000' });
  });
});
