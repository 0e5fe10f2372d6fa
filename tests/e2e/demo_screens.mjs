// Takes the README's pictures of the real window on the demo world: the
// server browser, Play with the console, and the modpacks screen. Run by
// scripts/screenshots under a private X server; writes into OUT_DIR.
//   node demo_screens.mjs OUT_DIR
import { copyFile } from 'node:fs/promises';
import path from 'node:path';
import { all, click, installPack, play, q, serversOnline, signIn, startDemo } from './demo_road.mjs';

const out = path.resolve(process.argv[2] ?? '.');
const win = await startDemo({ gameSeconds: 60 });
const keep = async (name) => copyFile(await win.shot(name), path.join(out, name));
try {
  await signIn(win);
  await serversOnline(win);
  await keep('demo-browser.png');
  await play(win, 'emberfall', 'Playing... 56 s left');
  await keep('demo-play.png');
  await installPack(win, 'Cozy Valley');
  await win.eval(click(q('wizard-done')));
  await win.until(`return ${all('instance-name')}.length === 1 && ${all('hit-name')}.length === 2;`);
  await keep('demo-modpacks.png');
} finally {
  await win.stop();
}
