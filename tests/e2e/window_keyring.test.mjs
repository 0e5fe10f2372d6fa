// The system keyring that does not answer: each case runs on a D-Bus session
// of its own whose org.freedesktop.secrets is activatable, by a service file
// in a private XDG_DATA_DIRS, through a program that never takes the name
// (a hung keyring) or takes it only when the test says so (a slow one, then
// a real gnome-keyring holding a stored session). The real window stays
// painted and answering, says in a sentence that the keyring does not
// answer, and signs the player in once it does; tarnavel-invoke answers
// other commands while a credential command waits.
import assert from 'node:assert/strict';
import { rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startPageFakes } from './harness.mjs';
import { startWindow } from './window_harness.mjs';
import { invokeOnBus, keyringHome } from './keyring_harness.mjs';

const session = { access_token: 'kept-token', refresh_token: '', username: 'Steve',
  uuid: '0f8fad5bd9cb469fa16570867728950e', expires_at: 4102444800 };
const SILENT = 'The system keyring does not answer';
const PASSWORD = 'throwaway-keyring-pw';
// How long the hung case watches the window: past the D-Bus call's own
// 25 s time-out and several asks after it.
const WATCH_MS = Number(process.env.KEYRING_WATCH_MS ?? 90000);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('a hung keyring', () => {
  let fakes, hung;
  before(async () => {
    fakes = await startPageFakes({ dir: 'https' });
    fakes.route('dir', 'GET', '/servers', { json: { servers: [] } });
    fakes.route('dir', 'POST', '/auth/session', { json: { token: 'vq_e2e' } });
    await fakes.settle();
    hung = await keyringHome('exec sleep 1000');
  });
  after(async () => {
    await hung?.end();
    await fakes?.stop();
  });

  test('tarnavel-invoke answers other commands while a credential command waits', async () => {
    const endpoints = path.join(hung.root, 'endpoints.json');
    await writeFile(endpoints, JSON.stringify({ primaryDirectory: fakes.base('dir'), extraCaPem: fakes.caPem }));
    const tool = invokeOnBus(hung.env, ['--endpoints', endpoints]);
    tool.send({ id: 1, cmd: 'has_curseforge_key', args: {} });
    tool.send({ id: 2, cmd: 'get_total_memory_mb', args: {} });
    tool.send({ id: 3, cmd: 'list_servers', args: { directoryUrl: fakes.base('dir'), accessToken: null, query: '' } });
    await tool.until(3);
    assert.deepEqual(tool.answers.slice(0, 2).map((a) => a.id).sort(), [2, 3]);
    assert.ok(Number.isInteger(tool.answers.find((a) => a.id === 2).ok));
    assert.ok('ok' in tool.answers.find((a) => a.id === 3), JSON.stringify(tool.answers));
    assert.deepEqual(tool.answers[2], {
      id: 1,
      err: "Couldn't access platform storage: the system keyring does not answer",
      kind: 'keyring-silent',
    });
    await tool.end();
  });

  test('the window stays painted and answering, says so, and keeps asking', async () => {
    const win = await startWindow({ env: hung.env, command: ['dbus-run-session', '--', process.env.WINDOW_DRIVER] });
    const started = Date.now();
    try {
      // The first screen is shown within the page's own cap, and the sentence
      // within 5 s of the page's start.
      await win.until(`return !document.documentElement.classList.contains('fonts-pending');`, 5000);
      await win.until(`return (document.querySelector('[data-testid=keyring-sentence]')?.textContent ?? '')
        .includes(${JSON.stringify(SILENT)});`, 5000);
      assert.equal(await win.eval(`return document.querySelector('[data-testid=account]').textContent.includes('Steve');`), false);
      let retried = false;
      while (Date.now() - started < WATCH_MS) {
        const asked = Date.now();
        assert.equal(await win.eval('return 1 + 1;'), 2);
        assert.ok(Date.now() - asked < 3000, `the window took ${Date.now() - asked} ms to answer`);
        if (!retried && Date.now() - started > 10000) {
          // Retry by a real click: it waits with the ask under way, and the
          // window answers meanwhile.
          const box = await win.eval(`const r = document.querySelector('[data-testid=keyring-retry]').getBoundingClientRect();
            return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`);
          await win.input({ move: box });
          await win.input({ clicks: 1 });
          retried = true;
        }
        await sleep(1000);
      }
      assert.equal(win.child.exitCode, null);
      assert.equal(win.child.signalCode, null);
      assert.ok(await win.eval(`return (document.querySelector('[data-testid=keyring-sentence]')?.textContent ?? '')
        .includes(${JSON.stringify(SILENT)});`));
      await win.shot('keyring-hung.png');
    } finally {
      await win.stop();
    }
  });
});

test('a keyring that answers late signs the stored player in, nothing lost', async () => {
  // Its service runs once the test has seen the sentence: a real keyring,
  // unlocked, holding the session stored before the window started.
  const late = await keyringHome(`i=0
while [ ! -e "$here/answer" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
exec gnome-keyring-daemon --unlock --components=secrets --foreground < "$here/password"`);
  try {
    await writeFile(path.join(late.root, 'password'), PASSWORD);
    // Store the session with the keyring answering at once.
    await writeFile(path.join(late.root, 'answer'), '');
    const storing = invokeOnBus(late.env);
    storing.send({ id: 1, cmd: 'set_session', args: { session } });
    await storing.until(1);
    assert.deepEqual(storing.answers[0], { id: 1, ok: null });
    await storing.end();
    await late.stop();
    await rm(path.join(late.root, 'answer'));

    const win = await startWindow({ env: late.env, command: ['dbus-run-session', '--', process.env.WINDOW_DRIVER] });
    try {
      await win.until(`return (document.querySelector('[data-testid=keyring-sentence]')?.textContent ?? '')
        .includes(${JSON.stringify(SILENT)});`, 10000);
      await writeFile(path.join(late.root, 'answer'), '');
      await win.until(`return document.querySelector('[data-testid=account]').textContent.includes('Steve') &&
        !document.querySelector('[data-testid=keyring-notice]');`, 40000);
      assert.deepEqual(await win.eval(`return await __SHELL__.invoke('get_session');`), session);
    } finally {
      await win.stop();
    }
  } finally {
    await late.end();
  }
});
