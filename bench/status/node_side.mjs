// The outside side of bench/status-vs-node, on the protocol library pinned in
// tests/e2e:
//   node_side.mjs serve VERSION PORT COUNT   COUNT game servers on 127.0.0.1
//                                            PORT.., prints "ready", serves
//                                            until stdin closes
//   node_side.mjs ping PORT COUNT            pings them all at once with the
//                                            library's client; prints
//                                            "online N" and "peak-rss-kib N"
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '..', '..', 'tests', 'e2e', 'package.json'));
const mc = require('minecraft-protocol');

const [mode, ...args] = process.argv.slice(2);

if (mode === 'serve') {
  const [version, port, count] = [args[0], Number(args[1]), Number(args[2])];
  const sample = Array.from({ length: 12 }, (_, i) => ({
    name: `player_${i}`,
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
  }));
  let listening = 0;
  for (let k = 0; k < count; k++) {
    const server = mc.createServer({
      'online-mode': false,
      host: '127.0.0.1',
      port: port + k,
      version,
      beforePing: (response) => ({
        ...response,
        description: { text: `server ${k}`, extra: [{ text: ' bench', color: 'gold' }] },
        players: { max: 100, online: 12, sample },
      }),
    });
    server.on('listening', () => {
      if (++listening === count) console.log('ready');
    });
  }
  process.stdin.resume();
  process.stdin.on('end', () => process.exit(0));
} else if (mode === 'ping') {
  const [port, count] = [Number(args[0]), Number(args[1])];
  const pings = [];
  for (let k = 0; k < count; k++)
    pings.push(mc.ping({ host: '127.0.0.1', port: port + k, version: '1.20.4' }).then(() => 1, () => 0));
  const online = (await Promise.all(pings)).reduce((a, b) => a + b, 0);
  console.log(`online ${online}`);
  console.log(`peak-rss-kib ${Math.round(process.resourceUsage().maxRSS)}`);
  process.exit(0);
} else {
  console.error('usage: node_side.mjs serve VERSION PORT COUNT | ping PORT COUNT');
  process.exit(2);
}
