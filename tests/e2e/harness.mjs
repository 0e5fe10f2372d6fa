// Starts webhost with throwaway folders and Debian's Chromium with a fresh
// profile; everything stays on loopback.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-quic',
];

export async function startWebhost(extraArgs = []) {
  const binary = process.env.WEBHOST;
  if (!binary) throw new Error('WEBHOST must name the webhost binary');
  const root = await mkdtemp(path.join(tmpdir(), 'tarnavel-e2e-'));
  const env = {
    ...process.env,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'),
  };
  const child = spawn(binary, extraArgs, { env, stdio: ['pipe', 'pipe', 'inherit'] });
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
    configDir: path.join(env.XDG_CONFIG_HOME, 'tarnavel'),
    output,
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
