import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { installShell, removeShell } from './fake_shell.js';
import Settings from '../screens/settings/Settings.svelte';
import { defaultSettings } from '../shell/defaults.js';
import { settings } from '../shell/stores.js';

let app;
let target;

function stored(changes = {}) {
  return { ...defaultSettings(), ...changes };
}

async function open(answers) {
  const shell = installShell({ has_curseforge_key: false, get_total_memory_mb: 16384, ...answers });
  target = document.createElement('div');
  document.body.append(target);
  app = mount(Settings, { target });
  await vi.waitFor(() => expect(q('mem-dial')).not.toBeNull());
  return shell;
}

const q = (id) => target.querySelector(`[data-testid="${id}"]`);
const all = (id) => [...target.querySelectorAll(`[data-testid="${id}"]`)];
const dialValue = () => q('mem-dial-value').textContent;
const saves = (shell) => shell.calls.filter((c) => c.name === 'save_settings').map((c) => c.args.settings);

function type(el, text) {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

function wheel(deltaY) {
  q('mem-dial').dispatchEvent(new WheelEvent('wheel', { deltaY, bubbles: true, cancelable: true }));
  flushSync();
}

afterEach(() => {
  if (app) unmount(app);
  app = null;
  target?.remove();
  removeShell();
  settings.set(null);
  vi.restoreAllMocks();
});

describe('settings screen: entry', () => {
  it('reads settings, key state and memory in order and writes the loaded record to the store', async () => {
    const s = stored({ memory_max_mb: 24576, memory_min_mb: 20480 });
    const shell = await open({ load_settings: s });
    expect(shell.names()).toEqual(['load_settings', 'has_curseforge_key', 'get_total_memory_mb']);
    expect(dialValue()).toBe('16');
    expect(all('mem-tick')).toHaveLength(8);
    expect(q('mem-max').value).toBe('16384');
    expect(q('mem-min').value).toBe('16384');
    // The cap changes only the working copy.
    expect(get(settings).memory_max_mb).toBe(24576);
    expect(saves(shell)).toEqual([]);
  });

  it("shows a maximum below the dial's start as it is", async () => {
    await open({ load_settings: stored({ memory_max_mb: 512, memory_min_mb: 256 }) });
    expect(dialValue()).toBe('0.5');
    expect(all('mem-tick').filter((t) => t.classList.contains('lit'))).toHaveLength(0);
  });

  it('lights the ticks up to the shown value', async () => {
    await open({ load_settings: stored({ memory_max_mb: 4096 }) });
    expect(dialValue()).toBe('4');
    const lit = all('mem-tick').filter((t) => t.classList.contains('lit'));
    expect(lit).toHaveLength(2);
  });

  it('keeps the defaults when load_settings fails, and a save writes them', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const shell = await open({ load_settings: { reject: 'broken file' } });
    expect(q('mem-max').value).toBe('4096');
    q('settings-save').click();
    await vi.waitFor(() => expect(saves(shell)).toHaveLength(1));
    expect(saves(shell)[0]).toEqual(defaultSettings());
  });
});

describe('settings screen: memory', () => {
  it('steps the wheel by 2 from the shown value without rounding to even', async () => {
    await open({ load_settings: stored({ memory_max_mb: 3072 }) });
    expect(dialValue()).toBe('3');
    wheel(-100);
    expect(dialValue()).toBe('5');
    expect(q('mem-max').value).toBe('5120');
    wheel(100);
    expect(dialValue()).toBe('3');
  });

  it('dragging below the minimum pulls the minimum down', async () => {
    await open({ load_settings: stored({ memory_max_mb: 8192, memory_min_mb: 6144 }) });
    const ring = q('mem-dial');
    ring.getBoundingClientRect = () => ({ left: 0, top: 0, width: 160, height: 160 });
    const at = (deg) => ({
      clientX: 80 + 100 * Math.sin((deg * Math.PI) / 180),
      clientY: 80 - 100 * Math.cos((deg * Math.PI) / 180),
      pointerId: 1,
      bubbles: true,
    });
    ring.dispatchEvent(new PointerEvent('pointerdown', at(0)));
    ring.dispatchEvent(new PointerEvent('pointermove', at(-77)));
    ring.dispatchEvent(new PointerEvent('pointerup', at(-77)));
    flushSync();
    expect(dialValue()).toBe('4');
    expect(q('mem-max').value).toBe('4096');
    expect(q('mem-min').value).toBe('4096');
  });

  it('a 2 GB machine shows one tick and neither wheel nor drag moves it', async () => {
    await open({ load_settings: stored({ memory_max_mb: 2048, memory_min_mb: 1024 }), get_total_memory_mb: 3000 });
    expect(all('mem-tick')).toHaveLength(1);
    wheel(-100);
    expect(dialValue()).toBe('2');
    expect(q('mem-max').value).toBe('2048');
  });

  it('the number fields take integers only, whatever the other field holds', async () => {
    const shell = await open({ load_settings: stored() });
    type(q('mem-min'), 'abc');
    type(q('mem-min'), '512');
    type(q('mem-max'), '99999');
    q('settings-save').click();
    await vi.waitFor(() => expect(saves(shell)).toHaveLength(1));
    expect(saves(shell)[0]).toMatchObject({ memory_min_mb: 512, memory_max_mb: 99999 });
  });
});

describe('settings screen: saving', () => {
  it('an accent pick saves the whole working copy but changes only the accent in the store', async () => {
    const s = stored({ accent: 'rose' });
    const shell = await open({ load_settings: s });
    type(q('jvm-args'), '-XX:+UseG1GC');
    q('accent-default').click();
    await vi.waitFor(() => expect(saves(shell)).toHaveLength(1));
    expect(saves(shell)[0]).toMatchObject({ accent: 'default', jvm_args: '-XX:+UseG1GC' });
    expect(get(settings)).toMatchObject({ accent: 'default', jvm_args: '' });
  });

  it('picking "None" stores null and a pack name stores the name', async () => {
    const shell = await open({ load_settings: stored({ theme_pack: 'pride' }) });
    q('pack-none').click();
    q('pack-halloween').click();
    await vi.waitFor(() => expect(saves(shell)).toHaveLength(2));
    expect(saves(shell).map((x) => x.theme_pack)).toEqual([null, 'halloween']);
    expect(get(settings).theme_pack).toBe('halloween');
  });

  it('"Save" writes a copy to the store and shows the note for two seconds', async () => {
    const shell = await open({ load_settings: stored({ width: 1366, height: 768 }) });
    // A size none of the entries holds is listed as it is; the list has
    // no empty entry.
    expect(q('resolution').value).toBe('');
    expect(q('resolution').selectedOptions[0].textContent).toBe('1366x768');
    expect([...q('resolution').options].some((o) => o.textContent.trim() === '')).toBe(false);
    q('fullscreen').click();
    flushSync();
    vi.useFakeTimers();
    try {
      q('settings-save').click();
      await vi.waitFor(() => expect(q('settings-saved').classList.contains('show')).toBe(true));
      expect(saves(shell)[0]).toMatchObject({ width: 1366, height: 768, fullscreen: true });
      expect(get(settings)).toEqual(saves(shell)[0]);
      vi.advanceTimersByTime(2000);
      flushSync();
      expect(q('settings-saved').classList.contains('show')).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a failed save leaves the store and the note alone', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = stored();
    const shell = await open({ load_settings: s, save_settings: { reject: 'disk full' } });
    type(q('game-dir'), '/tmp/game');
    q('settings-save').click();
    await vi.waitFor(() => expect(saves(shell)).toHaveLength(1));
    await Promise.resolve();
    expect(get(settings)).toBe(s);
    expect(q('settings-saved').classList.contains('show')).toBe(false);
  });

  it('Java path: Browse fills it, cancel keeps it, clearing the field stores null', async () => {
    const picks = ['/usr/lib/jvm/java-17/bin/java', null];
    const shell = await open({ load_settings: stored(), pick_java_path: () => picks.shift() });
    q('java-browse').click();
    await vi.waitFor(() => expect(q('java-path').value).toBe('/usr/lib/jvm/java-17/bin/java'));
    q('java-browse').click();
    await vi.waitFor(() => expect(shell.names().filter((n) => n === 'pick_java_path')).toHaveLength(2));
    await Promise.resolve();
    flushSync();
    expect(q('java-path').value).toBe('/usr/lib/jvm/java-17/bin/java');
    type(q('java-path'), '');
    q('settings-save').click();
    await vi.waitFor(() => expect(saves(shell)).toHaveLength(1));
    expect(saves(shell)[0].java_path).toBeNull();
  });
});

describe('settings screen: CurseForge key', () => {
  it('with a key stored shows the replace placeholder; blanks keep Save disabled', async () => {
    const shell = await open({ load_settings: stored(), has_curseforge_key: true });
    expect(q('cf-key').placeholder).toBe('Saved — enter a new key to replace');
    type(q('cf-key'), '   ');
    expect(q('cf-key-save').disabled).toBe(true);
    type(q('cf-key'), ' abc ');
    q('cf-key-save').click();
    await vi.waitFor(() => expect(q('cf-key').value).toBe(''));
    expect(shell.calls.find((c) => c.name === 'set_curseforge_key').args).toEqual({ key: ' abc ' });
  });

  it('a failed key save keeps the typed text and the note', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const shell = await open({ load_settings: stored(), set_curseforge_key: { reject: 'keyring locked' } });
    expect(q('cf-key-note').textContent).toContain('Needed to search/download CurseForge modpacks.');
    type(q('cf-key'), 'k1');
    q('cf-key-save').click();
    await vi.waitFor(() => expect(shell.names()).toContain('set_curseforge_key'));
    await Promise.resolve();
    flushSync();
    expect(q('cf-key').value).toBe('k1');
  });
});

describe('settings screen: a keyring that is slow or silent', () => {
  it('the screen shows at once; the key fills in when the keyring answers; a save it refused is said beside the field', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const silent = {
      text: "Couldn't access platform storage: the system keyring does not answer",
      kind: 'keyring-silent',
      values: {},
    };
    let asks = 0;
    let answer;
    let saved;
    const shell = await open({
      load_settings: stored(),
      // The first ask passes the deadline; the second is answered later.
      has_curseforge_key: () => (++asks === 1 ? Promise.reject(silent) : new Promise((r) => (answer = r))),
      set_curseforge_key: () => new Promise((resolve, reject) => (saved = { resolve, reject })),
    });
    expect(q('settings-loading')).toBeNull();
    await vi.waitFor(() => expect(asks).toBe(2));
    expect(q('cf-key-note').textContent).toContain('Asking the system keyring');
    answer(true);
    await vi.waitFor(() => expect(q('cf-key-note').textContent).toContain('Key saved in the system keyring'));

    type(q('cf-key'), 'k2');
    q('cf-key-save').click();
    await vi.waitFor(() =>
      expect(q('cf-key-note').textContent).toContain('Waiting for the system keyring to save the key'),
    );
    expect(q('cf-key-save').disabled).toBe(true);
    saved.reject({ text: "Couldn't access platform storage: locked", kind: 'other', values: {} });
    await vi.waitFor(() => expect(q('cf-key-failed')).not.toBeNull());
    expect(q('cf-key-failed').textContent).toContain('The key was not saved');
    expect(q('cf-key').value).toBe('k2');
    expect(shell.names().filter((n) => n === 'set_curseforge_key')).toHaveLength(1);
  });
});

describe('settings screen: keys and refusals', () => {
  it('the dial moves by keys in its steps: arrows 2, Page Up/Down a quarter, Home and End its ends', async () => {
    await open({ load_settings: stored({ memory_max_mb: 4096, memory_min_mb: 1024 }) });
    const press = (key) => {
      q('mem-dial').dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      flushSync();
      return Number(q('mem-dial').getAttribute('aria-valuenow'));
    };
    expect([
      press('ArrowRight'),
      press('ArrowUp'),
      press('ArrowLeft'),
      press('PageUp'),
      press('End'),
      press('PageDown'),
      press('Home'),
      press('ArrowDown'),
      press('a'),
    ]).toEqual([6, 8, 6, 10, 16, 12, 2, 2, 2]);
    expect(q('mem-dial').getAttribute('aria-valuetext')).toBe('2 GB');
  });

  it('a smallest heap above the largest is refused with a line saying why; accents still save the stored memory', async () => {
    const shell = await open({ load_settings: stored({ memory_max_mb: 4096, memory_min_mb: 1024 }) });
    settings.set(stored({ memory_max_mb: 4096, memory_min_mb: 1024 }));
    type(q('mem-min'), '8192');
    expect(q('memory-problem').textContent).toContain('Min RAM is above Max RAM');
    expect(q('mem-min').getAttribute('aria-invalid')).toBe('true');
    q('settings-save').click();
    await Promise.resolve();
    expect(saves(shell)).toEqual([]);
    q('accent-azure').click();
    await vi.waitFor(() => expect(saves(shell)).toHaveLength(1));
    expect(saves(shell)[0]).toMatchObject({ accent: 'azure', memory_min_mb: 1024, memory_max_mb: 4096 });
    expect(q('accent-azure').getAttribute('aria-pressed')).toBe('true');
    type(q('mem-min'), '2048');
    expect(q('memory-problem')).toBeNull();
    q('settings-save').click();
    await vi.waitFor(() => expect(saves(shell)).toHaveLength(2));
    expect(saves(shell)[1]).toMatchObject({ memory_min_mb: 2048, memory_max_mb: 4096 });
  });
});
