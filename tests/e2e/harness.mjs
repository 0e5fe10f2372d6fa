// Starts webhost with throwaway folders and Debian's Chromium with a fresh
// profile; everything stays on loopback.
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-quic',
];

// Options: `settings` (written as settings.json before the start),
// `endpoints` (written to a file handed over with --endpoints) and `env`
// (variables laid over the environment, such as a D-Bus address without a
// Secret Service behind it).
export async function startWebhost(extraArgs = [], options = {}) {
  const binary = process.env.WEBHOST;
  if (!binary) throw new Error('WEBHOST must name the webhost binary');
  const root = await mkdtemp(path.join(tmpdir(), 'tarnavel-e2e-'));
  const env = {
    ...process.env,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'),
    ...options.env,
  };
  const configDir = path.join(env.XDG_CONFIG_HOME, 'tarnavel');
  if (options.settings) {
    await mkdir(configDir, { recursive: true });
    await writeFile(path.join(configDir, 'settings.json'), JSON.stringify(options.settings, null, 2));
  }
  const args = [...extraArgs];
  if (options.endpoints) {
    const file = path.join(root, 'endpoints.json');
    await writeFile(file, JSON.stringify(options.endpoints));
    args.push('--endpoints', file);
  }
  const child = spawn(binary, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const output = [];
  const url = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`webhost exited with ${code} before listening`)));
    lines.once('line', (line) => {
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
      if (match) resolve(match[1]); else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  lines.on('line', (line) => output.push(line));
  return {
    url,
    root,
    configDir,
    dataDir: path.join(env.XDG_DATA_HOME, 'tarnavel'),
    output,
    // The lines webhost printed so far, decoded (the first line excepted).
    records() {
      return output.flatMap((line) => {
        try {
          return [JSON.parse(line)];
        } catch {
          return [];
        }
      });
    },
    // Sets what later file pickers answer (null: cancelled).
    pick(file) {
      child.stdin.write(`${JSON.stringify({ pick: file })}\n`);
    },
    // Has webhost send the event to every connected page.
    emit(event, payload) {
      child.stdin.write(`${JSON.stringify({ event, payload })}\n`);
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
      await rm(root, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  const profile = await mkdtemp(path.join(tmpdir(), 'tarnavel-e2e-chromium-'));
  // A persistent context is how Playwright takes a profile folder of ours;
  // the folder is new, so every run starts from an empty profile.
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    // The size of the launcher's window.
    viewport: { width: 1100, height: 700 },
  });
  return {
    browser,
    async close() {
      await browser.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page and records its console errors and uncaught exceptions.
export async function openPage(browser, url) {
  // `browser` is the persistent context launchBrowser returns.
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.__SHELL__ !== undefined);
  return { page, problems };
}

// A 1 by 1 transparent PNG: the answer to every avatar request.
const TINY_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64');
const AVATARS = /^https:\/\/mc-heads\.net\/avatar\//;

/**
 * Keeps the browser context on loopback: avatar requests get a small PNG,
 * any other request that leaves 127.0.0.1 is aborted and recorded in the
 * returned list, which a test expects to end empty.
 */
export async function guardNetwork(context) {
  const leaks = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    let host = '';
    try {
      host = new URL(url).hostname;
    } catch {
      // Not a URL with a host: treated as leaving.
    }
    if (host === '127.0.0.1' || host === '[::1]') return route.continue();
    if (AVATARS.test(url)) return route.fulfill({ status: 200, contentType: 'image/png', body: TINY_PNG });
    leaks.push(url);
    return route.abort();
  });
  return leaks;
}

/** Has the page call a command through the script API; resolves or rejects as it does. */
export function invokeIn(page, name, args = {}) {
  return page.evaluate(([n, a]) => window.__SHELL__.invoke(n, a), [name, args]);
}

/**
 * Starts tools/page-fakes (PAGE_FAKES names the binary) with fakes given as
 * { name: "http" | "https" | "game" }. `ports` and `caPem` come from its first
 * line; `send` scripts a fake; `requests(name)` lists what a fake saw so far.
 */
export async function startPageFakes(kinds) {
  const binary = process.env.PAGE_FAKES;
  if (!binary) throw new Error('PAGE_FAKES must name the page-fakes binary');
  const args = Object.entries(kinds).map(([name, kind]) => `${name}=${kind}`);
  const child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const seen = [];
  const first = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`page-fakes exited with ${code} before starting`)));
    lines.once('line', (line) => resolve(JSON.parse(line)));
  });
  let syncs = 0;
  const waiting = new Map();
  lines.on('line', (line) => {
    const record = JSON.parse(line);
    if ('synced' in record) waiting.get(record.synced)?.();
    else seen.push(record);
  });
  const base = (name) => `${kinds[name] === 'https' ? 'https' : 'http'}://127.0.0.1:${first.ports[name]}`;
  return {
    ports: first.ports,
    caPem: first.caPem,
    base,
    send(line) {
      child.stdin.write(`${JSON.stringify(line)}\n`);
    },
    // Answers METHOD PATH on an HTTP fake with `json` (or { status, body }).
    route(fake, method, path, answer) {
      child.stdin.write(`${JSON.stringify({ fake, method, path, ...answer })}\n`);
    },
    // Resolves once every line sent before it has been applied.
    settle() {
      const id = ++syncs;
      const done = new Promise((resolve) => waiting.set(id, resolve));
      child.stdin.write(`${JSON.stringify({ sync: id })}\n`);
      return done;
    },
    requests(name) {
      return seen.filter((r) => r.fake === name);
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.stdin.end();
        await exited;
      }
    },
  };
}
