// What the player asks of a keyring that is slow, dies or is not there. Each
// case runs on a D-Bus session of its own whose org.freedesktop.secrets is a
// real gnome-keyring behind keyring_delay.mjs, which holds each of its
// answers as long as the test says. Sign-out in the real window is done
// only once the keyring deleted the session, and one the keyring failed
// leaves the player signed in, in a sentence; a pack's Play uses the
// session the launcher holds when the keyring is silent or missing.
import assert from 'node:assert/strict';
import { readlinkSync } from 'node:fs';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { startWindow } from './window_harness.mjs';
import { invokeOnBus, keyringHome } from './keyring_harness.mjs';

const session = { access_token: 'kept-token', refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };
const PASSWORD = 'throwaway-keyring-pw';
const PROXY = fileURLToPath(new URL('./keyring_delay.mjs', import.meta.url));
const inPage = (id) => `document.querySelector('[data-testid=${id}]')`;

// A real keyring behind the delaying socket. While $here/dead exists the
// service fails to start, as a keyring that died and cannot come back.
async function slowKeyring() {
  const home = await keyringHome(`[ -e "$here/dead" ] && exit 1
rm -f "$here/bus.sock"
${JSON.stringify(process.execPath)} ${JSON.stringify(PROXY)} "$here/bus.sock" "$here" &
echo $! >> "$here/pids"
i=0
while [ ! -S "$here/bus.sock" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
echo $$ > "$here/keyring-pid"
DBUS_SESSION_BUS_ADDRESS="unix:path=$here/bus.sock" exec gnome-keyring-daemon --unlock --components=secrets --foreground < "$here/password"`);
  await writeFile(path.join(home.root, 'password'), PASSWORD);
  return home;
}

// One command through tarnavel-invoke on a bus of its own; its answer.
async function invokeOnce(env, cmd, args = {}) {
  const tool = invokeOnBus(env);
  tool.send({ id: 1, cmd, args });
  await tool.until(1, 60000);
  await tool.end();
  return tool.answers[0];
}

// The window, signed in from a stored session, on the keyring's bus.
async function signedInWindow(keyring) {
  assert.deepEqual(await invokeOnce(keyring.env, 'set_session', { session }), { id: 1, ok: null });
  await keyring.stop();
  const win = await startWindow({ env: keyring.env, command: ['dbus-run-session', '--', process.env.WINDOW_DRIVER] });
  await win.until(`return ${inPage('account')}?.textContent.includes('Steve') && !!${inPage('sign-out')};`, 30000);
  return win;
}

test('sign-out with a keyring that takes 2.5 s per answer is done only once the session is gone', async () => {
  const keyring = await slowKeyring();
  try {
    const win = await signedInWindow(keyring);
    try {
      await writeFile(path.join(keyring.root, 'delay-ms'), '2500');
      await win.eval(`${inPage('sign-out')}.click(); return true;`);
      await win.until(`return ${inPage('sign-out-waiting')}?.textContent.includes('waiting for the system keyring');`);
      await win.until(`return ${inPage('account')}.textContent.includes('Not signed in');`, 150000);
    } finally {
      // Closed as soon as the page says signed out.
      await win.stop();
    }
    await keyring.stop();
    await rm(path.join(keyring.root, 'delay-ms'));
    // The next start finds nothing.
    assert.deepEqual(await invokeOnce(keyring.env, 'get_session'), { id: 1, ok: null });
  } finally {
    await keyring.end();
  }
});

test('a keyring that dies during the deletion leaves the player signed in, and the page says so', async () => {
  const keyring = await slowKeyring();
  try {
    const win = await signedInWindow(keyring);
    try {
      await writeFile(path.join(keyring.root, 'delay-ms'), '2500');
      await win.eval(`${inPage('sign-out')}.click(); return true;`);
      await win.until(`return !!${inPage('sign-out-waiting')};`);
      await writeFile(path.join(keyring.root, 'dead'), '');
      process.kill(Number(await readFile(path.join(keyring.root, 'keyring-pid'), 'utf8')));
      await win.until(`return !!${inPage('sign-out-failed')};`, 90000);
      assert.match(await win.eval(`return ${inPage('sign-out-failed')}.textContent;`), /You are still signed in/);
      assert.ok(await win.eval(`return ${inPage('account')}.textContent.includes('Steve');`));
      await win.shot('keyring-sign-out-failed.png');
    } finally {
      await win.stop();
    }
  } finally {
    await keyring.end();
  }
});

test('a read that answers past the deadline signs the player in with its own answer, the keyring asked once', async () => {
  const keyring = await slowKeyring();
  try {
    assert.deepEqual(await invokeOnce(keyring.env, 'set_session', { session }), { id: 1, ok: null });
    await keyring.stop();
    await rm(path.join(keyring.root, 'calls'), { force: true });
    // Each answer held 1.2 s: the start-up's read takes well past its 3 s.
    await writeFile(path.join(keyring.root, 'delay-ms'), '1200');
    const win = await startWindow({ env: keyring.env, command: ['dbus-run-session', '--', process.env.WINDOW_DRIVER] });
    try {
      await win.until(`return !!${inPage('keyring-notice')};`, 10000);
      await win.until(`return ${inPage('account')}.textContent.includes('Steve');`, 60000);
      assert.equal(await win.eval(`return !!${inPage('keyring-notice')};`), false);
    } finally {
      await win.stop();
    }
    // One read of the session: the count, then its one chunk.
    const calls = (await readFile(path.join(keyring.root, 'calls'), 'utf8')).split('\n').filter(Boolean);
    assert.equal(calls.filter((c) => c === 'SearchItems').length, 2, calls.join(' '));
  } finally {
    await keyring.end();
  }
});

// An installed pack, and game hosts on a loopback port nobody listens on:
// the Play gets past the session to the game's own preparation.
async function packHome(root) {
  const folder = path.join(root, 'data', 'tarnavel', 'instances', 'box-1-0');
  await mkdir(path.join(folder, '.minecraft'), { recursive: true });
  await writeFile(path.join(folder, 'instance.json'), JSON.stringify({
    slug: 'box-1-0', name: 'Box', version: '1.0', source: 'modrinth', sourceId: 'box', mcVersion: '1.20.1',
    loader: 'vanilla', loaderVersion: '', iconUrl: null, gameDir: path.join(folder, '.minecraft'), mods: 0 }));
  const dead = 'http://127.0.0.1:9';
  const endpoints = path.join(root, 'endpoints.json');
  await writeFile(endpoints, JSON.stringify({
    versionManifest: `${dead}/manifest.json`, resources: dead, libraries: dead, runtimeIndex: `${dead}/runtimes.json`,
    adoptium: dead, connectivityCheck: dead }));
  return endpoints;
}

// Past the session, this Play fails at the game's own first step: nothing of
// the game is on this computer and its hosts cannot be reached.
const PAST_THE_SESSION = 'offline';

test("a pack's Play uses the session given at sign-in with a keyring that never answers and with none", async () => {
  // A keyring that never answers: its service never takes the name.
  const hung = await keyringHome('exec sleep 1000');
  try {
    const tool = invokeOnBus(hung.env, ['--endpoints', await packHome(hung.root)]);
    tool.send({ id: 1, cmd: 'set_session', args: { session } });
    // An answer from the tool once the sign-in's save has begun.
    tool.send({ id: 2, cmd: 'get_total_memory_mb', args: {} });
    await tool.until(1, 60000);
    tool.send({ id: 3, cmd: 'launch_instance', args: { slug: 'box-1-0' } });
    await tool.until(2, 60000);
    const played = tool.answers.find((a) => a.id === 3);
    assert.equal(played?.kind, PAST_THE_SESSION, JSON.stringify(tool.answers));
    // The save still waits for the keyring: it was never said to be done.
    assert.equal(tool.answers.find((a) => a.id === 1), undefined);
    // The tool waits for that answer before it ends: it is ended by its
    // own id (dbus-run-session's child), and its session with it.
    const [invoke] = (await readFile(`/proc/${tool.child.pid}/task/${tool.child.pid}/children`, 'utf8'))
      .trim().split(/\s+/).map(Number).filter((pid) => readlinkSync(`/proc/${pid}/exe`) === process.env.TARNAVEL_INVOKE);
    process.kill(invoke);
    await new Promise((resolve) => tool.child.once('exit', resolve));
  } finally {
    await hung.end();
  }

  // No Secret Service at all: a bus that offers no services, and no bus.
  const bare = await keyringHome('exit 1');
  try {
    const config = path.join(bare.root, 'bus.conf');
    await writeFile(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`);
    const endpoints = await packHome(bare.root);
    const ways = [
      { env: bare.env, busArgs: ['--config-file', config] },
      { env: { ...bare.env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(bare.root, 'no-bus')}` }, busArgs: null },
    ];
    for (const { env, busArgs } of ways) {
      const tool = invokeOnBus(env, ['--endpoints', endpoints], busArgs);
      // One after the other, each once the one before has answered.
      const calls = [['get_session', {}], ['set_session', { session }], ['launch_instance', { slug: 'box-1-0' }],
        ['has_curseforge_key', {}], ['delete_session', {}]];
      for (const [i, [cmd, args]] of calls.entries()) {
        tool.send({ id: i + 1, cmd, args });
        await tool.until(i + 1, 60000);
      }
      const answer = (id) => tool.answers.find((a) => a.id === id);
      assert.equal(answer(1).kind, 'no-keyring', JSON.stringify(answer(1)));
      assert.equal(answer(2).kind, 'no-keyring', JSON.stringify(answer(2)));
      assert.equal(answer(3).kind, PAST_THE_SESSION, JSON.stringify(answer(3)));
      assert.deepEqual(answer(4), { id: 4, ok: false });
      assert.deepEqual(answer(5), { id: 5, ok: null });
      await tool.end();
    }
  } finally {
    await bare.end();
  }
});
