// scripts/run's demo world through the real window: sign in, the listed
// servers online, Play to a started game and its console, a pack installed
// from the catalogue and launched, a file read in the file manager, a player
// whitelisted, a server created and its files changed; and no process of the demo outlives its
// window, whether the window is closed, killed or the session interrupted.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { addToWhitelist, all, click, consoleLines, createServer, demoMark, installPack, logLines, newFolderAndDelete,
  openHostFile, play, processesWith, q, serversOnline, signIn, startDemo } from './demo_road.mjs';

// Waits until no process carries the session's mark.
async function noneLeft(entry, what) {
  for (let i = 0; i < 100; i++) {
    const left = await processesWith(entry);
    if (left.length === 0) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`${what}: still running: ${JSON.stringify(await processesWith(entry))}`);
}

describe('the demo world in the real window', () => {
  test('sign in, servers online, Play with its console, a pack installed and launched; nothing left after', async () => {
    const win = await startDemo({ gameSeconds: 10 });
    const { entry } = await demoMark();
    try {
      assert.equal(await win.eval(`return ${q('window-title')}.textContent;`), 'Tarnavel (demo services)');
      await signIn(win);
      assert.deepEqual(await serversOnline(win),
        ['Emberfall Survival', 'Skyreach Islands', 'Vanilla Plaza', 'Redstone Works']);
      assert.equal(await win.eval(`return ${all('row-badge')}.some((b) => b.textContent === 'Offline');`), false);

      const lines = await play(win, 'emberfall', 'Demo game started for Steve');
      assert.ok(!(await win.eval(`return !!${q('play-error')};`)), lines.join('\n'));
      assert.ok(lines.includes('Synchronization complete.'), lines.join('\n'));
      assert.ok(lines.some((l) => l.startsWith('Demo game started for Steve (')), lines.join('\n'));
      assert.ok(lines.includes('Fabric Loader (demo) loading 2 mods: journeymap-demo.jar, lithium-demo.jar'),
        lines.join('\n'));
      // The game is a process of the demo while it runs.
      const running = await processesWith(entry);
      assert.ok(running.some((p) => p.cmd.includes('java')), JSON.stringify(running));
      await win.until(`return [...document.querySelectorAll('[data-testid="console"] .line')].some((l) =>
        l.textContent === 'Minecraft exited (code 0)');`, 60000);
      assert.ok((await consoleLines(win)).includes('Demo game done, goodbye'));

      const result = await installPack(win, 'Cozy Valley');
      assert.equal(result, 'Installed instance "Cozy Valley" (2 mods)');
      await win.eval(click(q('wizard-done')));
      await win.until(`return ${all('instance-name')}.some((n) => n.textContent === 'Cozy Valley');`);
      await win.eval(click(q('instance-play')));
      await win.until(`return ${all('log-line')}.some((l) => l.textContent.startsWith('Demo game started for Steve')) ||
        !!${q('modpacks-error')};`, 120000);
      assert.equal(await win.eval(`return ${q('modpacks-error')}?.textContent ?? null;`), null,
        (await logLines(win)).join('\n'));

      // The administration screens on the demo directory and file host.
      assert.match(await openHostFile(win, 'server.properties'), /^motd=Emberfall: survival, season 3$/m);
      // The demo directory keeps what it is told, and serves every player's head.
      const whitelist = await addToWhitelist(win, 'Jeb_');
      assert.deepEqual(whitelist.map((p) => p.name), ['Alex', 'Noor', 'Jeb_'], JSON.stringify(whitelist));
      assert.ok(whitelist.every((p) => p.drawn && p.avatar.startsWith('http://127.0.0.1:')), JSON.stringify(whitelist));
      // A new server gets its files on the demo file host, where the file manager writes.
      await createServer(win, 'Newcomer Test Server');
      const files = await newFolderAndDelete(win, 'world', 'eula.txt');
      assert.deepEqual([...files].sort(), ['config', 'mods', 'server.properties', 'world']);
    } finally {
      await win.stop();
    }
    await noneLeft(entry, 'after the window closed');
  });

  test('a killed window and an interrupted session leave nothing running', async () => {
    for (const how of ['kill the window', 'interrupt the session']) {
      const win = await startDemo({ gameSeconds: 60 });
      const { entry, pid, sessionPid } = await demoMark();
      try {
        await signIn(win);
        await play(win, 'vanilla-plaza', 'Demo game started for Steve');
        assert.ok((await processesWith(entry)).some((p) => p.cmd.includes('DemoGame')));
        const exited = win.exited();
        if (how === 'kill the window') process.kill(pid, 'SIGKILL');
        else process.kill(sessionPid, 'SIGINT');
        await exited;
      } finally {
        await win.stop();
      }
      await noneLeft(entry, how);
    }
  });
});
