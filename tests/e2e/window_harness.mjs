// Starts tools/window-driver (WINDOW_DRIVER names the binary): the program's
// real WebKitGTK window on the embedded page, with throwaway folders, driven
// over its standard input. Needs a display (tests/env/gui-session).
import { spawn, spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

// `command` runs the driver through a wrapper: its words, then the driver's
// arguments (the demo world's session script takes the driver so).
export async function startWindow({ settings, endpoints, size = [1100, 700], env: extraEnv = {}, command } = {}) {
  const binary = process.env.WINDOW_DRIVER;
  if (!binary) throw new Error('WINDOW_DRIVER must name the window-driver binary');
  const root = await mkdtemp(path.join(tmpdir(), 'tarnavel-window-'));
  const env = {
    ...process.env,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'),
    ...extraEnv,
  };
  if (settings) {
    const dir = path.join(env.XDG_CONFIG_HOME, 'tarnavel');
    await mkdir(dir, { recursive: true });
    await writeFile(path.join(dir, 'settings.json'), JSON.stringify(settings, null, 2));
  }
  const args = ['--size', `${size[0]}x${size[1]}`];
  if (endpoints) {
    const file = path.join(root, 'endpoints.json');
    await writeFile(file, JSON.stringify(endpoints));
    args.push('--endpoints', file);
  }
  const [program, ...before] = command ?? [binary];
  const child = spawn(program, [...before, ...args], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const answers = [];
  let waiter = null;
  lines.on('line', (line) => {
    // Daemons a wrapper starts may write to the same output: only the
    // driver's JSON lines are answers.
    if (!line.startsWith('{')) return void process.stderr.write(`${line}\n`);
    answers.push(JSON.parse(line));
    waiter?.();
  });
  const next = async () => {
    while (answers.length === 0) {
      if (child.exitCode !== null) throw new Error(`window-driver exited with ${child.exitCode}`);
      await new Promise((resolve) => { waiter = resolve; setTimeout(resolve, 200); });
    }
    return answers.shift();
  };
  const ask = async (line) => {
    child.stdin.write(`${JSON.stringify(line)}\n`);
    const answer = await next();
    if ('error' in answer) throw new Error(`window-driver: ${answer.error}`);
    return answer;
  };
  const ready = await next();
  if (!ready.ready) throw new Error(`window-driver: ${JSON.stringify(ready)}`);
  return {
    root,
    child,
    /** Runs `js` as an async function in the page; its result. */
    async eval(js) {
      return (await ask({ eval: js })).value;
    },
    /**
     * Waits until `js` answers true (checked every 100 ms, for up to `ms`).
     * The bound only guards against a hang: on two busy cores a screen of
     * 500 servers took more than 15 s to come back.
     */
    async until(js, ms = 60000) {
      const end = Date.now() + ms;
      for (;;) {
        if (await this.eval(js)) return true;
        if (Date.now() > end) throw new Error(`not met in ${ms} ms: ${js}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    async resize(w, h) {
      return (await ask({ resize: [w, h] })).size;
    },
    /** Real input through the X server: `{ move: [x, y] }`, `{ press: 1 }`, `{ key: 'Escape' }`. */
    async input(line) {
      return ask(line);
    },
    /** The driver's process id (the window's application in the accessibility tree). */
    async pid() {
      return child.pid;
    },
    /** Resolves when the window (and with it the driver) has gone. */
    exited() {
      return child.exitCode !== null ? Promise.resolve() : new Promise((resolve) => child.once('exit', resolve));
    },
    /** The window's place on the screen, inner size and maximized state. */
    async window() {
      return ask({ window: true });
    },
    async shot(name) {
      // Screens fade in: wait until no finite animation runs.
      await this.until(`return document.getAnimations().every((a) =>
        a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity);`);
      return (await ask({ shot: name })).shot;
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

// openbox on the test's display, ended by its pid; null when not installed.
export async function startWindowManager() {
  if (spawnSync('sh', ['-c', 'command -v openbox']).status !== 0) return null;
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    const check = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' });
    if (check.stdout?.includes('window id')) return wm;
    await new Promise((r) => setTimeout(r, 100));
  }
  wm.kill();
  throw new Error('openbox did not start');
}
