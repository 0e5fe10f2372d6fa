// Keyrings for the window and tarnavel-invoke: a throwaway home whose D-Bus
// session activates org.freedesktop.secrets through a script of the test's
// own (hung, late, slow, dying), and tarnavel-invoke on a bus of its own.
import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A throwaway home with a service folder whose secrets service runs `body`
// (a shell script; $here is the folder). Its pid file lets the test end it.
export async function keyringHome(body) {
  const root = await mkdtemp(path.join(tmpdir(), 'tarnavel-keyring-'));
  const services = path.join(root, 'share', 'dbus-1', 'services');
  await mkdir(services, { recursive: true });
  const env = {
    HOME: path.join(root, 'home'), XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'), XDG_RUNTIME_DIR: path.join(root, 'run'),
    XDG_DATA_DIRS: `${path.join(root, 'share')}:/usr/local/share:/usr/share`,
  };
  for (const dir of [env.HOME, env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_RUNTIME_DIR]) await mkdir(dir, { recursive: true });
  await chmod(env.XDG_RUNTIME_DIR, 0o700);
  const program = path.join(root, 'secrets-service');
  await writeFile(program, `#!/bin/sh\nhere=${JSON.stringify(root)}\necho $$ >> "$here/pids"\n${body}\n`);
  await chmod(program, 0o755);
  await writeFile(path.join(services, 'org.freedesktop.secrets.service'),
    `[D-BUS Service]\nName=org.freedesktop.secrets\nExec=${program}\n`);
  const stop = async () => {
    const pids = await readFile(path.join(root, 'pids'), 'utf8').catch(() => '');
    for (const pid of pids.split('\n').filter(Boolean)) {
      try { process.kill(Number(pid)); } catch { /* already gone */ }
    }
    await writeFile(path.join(root, 'pids'), '');
  };
  return {
    root, env,
    // Ends the services the buses started (by their own pids).
    stop,
    async end() {
      await stop();
      await rm(root, { recursive: true, force: true });
    },
  };
}

// tarnavel-invoke on its own bus (`busArgs` go to dbus-run-session): writes lines as they are given, reads the
// answers as they come, in the order they come.
// `busArgs` null: no bus at all, the tool run as it is with `env`.
export function invokeOnBus(env, args = [], busArgs = []) {
  const [program, ...words] = busArgs === null
    ? [process.env.TARNAVEL_INVOKE, ...args]
    : ['dbus-run-session', ...busArgs, '--', process.env.TARNAVEL_INVOKE, ...args];
  const child = spawn(program, words, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = [];
  const lines = readline.createInterface({ input: child.stdout });
  lines.on('line', (line) => answers.push(JSON.parse(line)));
  return {
    child, answers,
    send(line) { child.stdin.write(`${JSON.stringify(line)}\n`); },
    async until(count, ms = 30000) {
      const end = Date.now() + ms;
      while (answers.length < count) {
        if (Date.now() > end) throw new Error(`${answers.length} of ${count} answers: ${JSON.stringify(answers)}`);
        await sleep(50);
      }
    },
    end() { child.stdin.end(); return new Promise((resolve) => child.once('exit', resolve)); },
  };
}
