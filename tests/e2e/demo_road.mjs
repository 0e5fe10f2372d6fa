// The demo world's main road through the real window: scripts/run's session
// (tools/demo-world/session.sh in a throwaway keyring) with tools/window-driver
// as its launcher, then sign-in, the server browser, Play and a pack. Used by
// the demo test and by scripts/screenshots. Needs a display
// (tests/env/gui-session), WINDOW_DRIVER and DEMO_BUILD (the build folder).
import { readFile, readdir, readlink } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startWindow } from './window_harness.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** The demo session with the driver as its window; `gameSeconds`: how long the demo game stays up. */
export async function startDemo({ gameSeconds = 4, size } = {}) {
  const build = process.env.DEMO_BUILD;
  if (!build) throw new Error('DEMO_BUILD must name the build folder');
  return startWindow({
    size,
    // Each demo gets a D-Bus session and keyring of its own, as scripts/run
    // gives it, also inside a test's keyring session.
    env: { DEMO_GAME_SECONDS: String(gameSeconds), TARNAVEL_IN_KEYRING_SESSION: '' },
    command: [path.join(repo, 'tests/env/keyring-session'), path.join(repo, 'tools/demo-world/session.sh'), build,
      process.env.WINDOW_DRIVER],
  });
}

/** Processes whose environment holds `entry` (NAME=VALUE), as { pid, cmd }. */
export async function processesWith(entry) {
  const found = [];
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const env = (await readFile(`/proc/${name}/environ`, 'latin1')).split('\0');
      if (!env.includes(entry)) continue;
      const cmd = (await readFile(`/proc/${name}/cmdline`, 'latin1')).split('\0').join(' ').trim();
      found.push({ pid: Number(name), cmd: cmd || (await readlink(`/proc/${name}/exe`).catch(() => '?')) });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

/** The demo session's mark (TARNAVEL_DEMO_SESSION=...) read from the driver's environment, the driver's pid and its session script's. */
export async function demoMark() {
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmd = await readFile(`/proc/${name}/cmdline`, 'latin1');
      if (!cmd.startsWith(process.env.WINDOW_DRIVER) || !cmd.includes('--demo-services')) continue;
      const entry = (await readFile(`/proc/${name}/environ`, 'latin1')).split('\0')
        .find((e) => e.startsWith('TARNAVEL_DEMO_SESSION='));
      if (entry && cmd.includes(entry.slice('TARNAVEL_DEMO_SESSION='.length))) {
        // The session script is the driver's parent.
        const stat = await readFile(`/proc/${name}/stat`, 'latin1');
        const sessionPid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        return { entry, pid: Number(name), sessionPid };
      }
    } catch {
      // not ours
    }
  }
  throw new Error('no demo window found');
}

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const all = (id) => `[...document.querySelectorAll('[data-testid="${id}"]')]`;
const click = (selector) => `${selector}.click(); return true;`;

/** Signs in: the demo's code is confirmed a few seconds after it is shown. */
export async function signIn(win) {
  await win.until(`return location.pathname === '/login' && !!${q('login-start')};`);
  await win.eval(click(q('login-start')));
  await win.until(`return ${q('login-code')}?.textContent === 'DEMO-2024';`);
  await win.until(`return location.pathname === '/' && ${all('server-row')}.length >= 4;`, 30000);
}

/** Waits until every listed server answered its status exchange. */
export async function serversOnline(win) {
  await win.until(`return ${all('server-row')}.every((r) =>
    r.querySelector('[data-testid="row-ping"]')?.textContent.endsWith(' ms'));`, 30000);
  return win.eval(`return ${all('row-name')}.map((n) => n.textContent);`);
}

export const consoleLines = (win) => win.eval(`return [...document.querySelectorAll('[data-testid="console"] .line')].map((l) => l.textContent);`);

/** Opens server `id` and presses Play; resolves with the console once the game has printed a line starting with `prefix`. */
export async function play(win, id, prefix) {
  await win.eval(click(`document.querySelector('[data-testid="server-row"][data-id="${id}"]')`));
  await win.until(`return location.pathname === '/play/${id}' && !!${q('play-online')};`);
  await win.eval(click(q('play-start')));
  await win.until(`return [...document.querySelectorAll('[data-testid="console"] .line')].some((l) =>
    l.textContent.startsWith(${JSON.stringify(prefix)}) || l.textContent.startsWith('Minecraft exited')) ||
    !!${q('play-error')};`, 120000);
  return consoleLines(win);
}

/** Searches the Modrinth stand-in and installs pack `name` on this PC; resolves with the wizard's result. */
export async function installPack(win, name) {
  await win.eval(click(q('nav-modpacks')));
  await win.until(`return location.pathname === '/modpacks' && !!${q('search-query')};`);
  await win.eval(`const input = ${q('search-query')}; input.value = 'demo';
    input.dispatchEvent(new Event('input', { bubbles: true })); ${click(q('search'))}`);
  await win.until(`return ${all('hit-name')}.length === 2;`);
  await win.eval(click(`${all('hit-name')}.find((n) => n.textContent === ${JSON.stringify(name)}).closest('[data-testid="hit"]')`));
  await win.until(`return !!${q('version-select')};`);
  await win.eval(click(q('version-select')));
  await win.until(`return !!${q('wizard-continue')} && !${q('wizard-continue')}.disabled;`);
  await win.eval(click(q('wizard-continue')));
  await win.until(`return !!${q('wizard-result')};`, 60000);
  return win.eval(`return ${q('wizard-result')}.textContent;`);
}

export const logLines = (win) => win.eval(`return ${all('log-line')}.map((l) => l.textContent);`);
export { q, all, click };

/** Opens the file manager of the first server the player owns and reads `file` in it; resolves with its text. */
export async function openHostFile(win, file) {
  await win.eval(click(q('nav-admin')));
  await win.until(`return !!${q('admin-manage')};`);
  await win.eval(click(q('admin-manage')));
  await win.until(`return !!${q('tab-files')};`);
  await win.eval(click(q('tab-files')));
  await win.until(`return ${all('files-name')}.some((n) => n.textContent.trim() === ${JSON.stringify(file)});`);
  await win.eval(click(`${all('files-name')}.find((n) => n.textContent.trim() === ${JSON.stringify(file)})`));
  await win.until(`return ${q('files-editor-text')}?.value.length > 0;`);
  return win.eval(`return ${q('files-editor-text')}.value;`);
}

const typeInto = (id, text) => `const input = ${q(id)}; input.value = ${JSON.stringify(text)};
  input.dispatchEvent(new Event('input', { bubbles: true })); return true;`;

/** On an open server's Whitelist tab, adds `name`; resolves with the listed names and their avatar addresses. */
export async function addToWhitelist(win, name) {
  await win.eval(click(q('tab-whitelist')));
  await win.until(`return ${all('whitelist-row')}.length > 0;`);
  await win.eval(typeInto('whitelist-name', name));
  await win.eval(click(q('whitelist-add')));
  await win.until(`return ${all('whitelist-row')}.some((r) => r.textContent.includes(${JSON.stringify(name)})) ||
    !!${q('detail-error')};`);
  // Each row's head is drawn once its picture has loaded (or failed).
  await win.until(`return ${all('whitelist-row')}.every((r) => r.querySelector('img')?.complete);`);
  return win.eval(`return ${all('whitelist-row')}.map((r) => ({ name: r.querySelector('.pname').textContent,
    avatar: r.querySelector('img').src, drawn: r.querySelector('img').naturalWidth > 0 }));`);
}

/** From the admin list, creates a server named `name` in the dialog; resolves once its page is open. */
export async function createServer(win, name) {
  await win.eval(click(q('nav-admin')));
  await win.until(`return !!${q('admin-advanced')};`);
  await win.eval(click(q('admin-advanced')));
  await win.until(`return !!${q('new-name')};`);
  await win.eval(typeInto('new-name', name));
  await win.eval(click(q('new-create')));
  await win.until(`return location.pathname.startsWith('/admin/') && ${q('detail-title')}?.textContent === ${JSON.stringify(name)};`);
}

/** On an open server's Files tab, makes folder `name` and deletes file `file`; resolves with the names listed after. */
export async function newFolderAndDelete(win, name, file) {
  const names = `${all('files-name')}.map((n) => n.textContent.trim())`;
  await win.eval(click(q('tab-files')));
  await win.until(`return ${names}.includes(${JSON.stringify(file)});`);
  await win.eval(click(q('files-new-folder')));
  await win.until(`return !!${q('files-new-name')};`);
  await win.eval(typeInto('files-new-name', name));
  await win.eval(click(q('files-create')));
  await win.until(`return ${names}.includes(${JSON.stringify(name)});`);
  await win.eval(click(`${all('files-row')}.find((r) => r.querySelector('[data-testid="files-name"]').textContent.trim() ===
    ${JSON.stringify(file)}).querySelector('[data-testid="files-delete"]')`));
  await win.until(`return !!${q('confirm-delete')};`);
  await win.eval(click(q('confirm-delete')));
  await win.until(`return !${names}.includes(${JSON.stringify(file)});`);
  return win.eval(`return ${names};`);
}
