// The status ping against real game servers: the protocol library's own
// server for several game versions, each answering with a status document
// of its own (chat-component and plain descriptions, favicons, large player
// samples), pinged through tarnavel-invoke. Every field of each record must
// be what the document says.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import mc from 'minecraft-protocol';

const invoke = process.env.TARNAVEL_INVOKE;
if (!invoke) throw new Error('TARNAVEL_INVOKE must name the tarnavel-invoke binary');

const favicon = 'data:image/png;base64,' + Buffer.alloc(48 * 1024, 7).toString('base64');
const sample = (n) =>
  Array.from({ length: n }, (_, i) => ({
    name: `player_${i}`,
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
  }));

// version, the document the server sends (beside the library's own fields),
// and the record expected of it.
const cases = [
  {
    version: '1.7',
    doc: { description: 'A plain motd', players: { max: 20, online: 3 } },
    record: { motd: 'A plain motd', players: 3, maxPlayers: 20, playerSample: null },
  },
  {
    version: '1.8.8',
    doc: {
      description: { text: '§aGreen', extra: [{ text: ' and more', color: 'gold' }] },
      players: { max: 100, online: 2, sample: sample(2) },
      favicon,
    },
    record: { motd: '§aGreen', players: 2, maxPlayers: 100, playerSample: sample(2) },
  },
  {
    version: '1.12.2',
    doc: { description: { extra: [{ text: 'only extra' }], text: '' }, players: { max: 5, online: 0, sample: [] } },
    record: { motd: '', players: 0, maxPlayers: 5, playerSample: [] },
  },
  {
    version: '1.16.5',
    doc: {
      description: { translate: 'menu.server', with: ['x'] },
      players: { max: 50000, online: 40000, sample: sample(5000) },
      favicon,
    },
    record: { motd: null, players: 40000, maxPlayers: 50000, playerSample: sample(5000) },
  },
  {
    version: '1.20.4',
    doc: {
      description: { text: 'Ünïcödé ✓ 🎮', bold: true },
      players: { max: 10, online: 1, sample: [{ name: 'Steve', id: '8667ba71-b85a-4004-af54-457a9734eed7' }] },
      enforcesSecureChat: true,
      favicon,
    },
    record: {
      motd: 'Ünïcödé ✓ 🎮',
      players: 1,
      maxPlayers: 10,
      playerSample: [{ name: 'Steve', id: '8667ba71-b85a-4004-af54-457a9734eed7' }],
    },
  },
  {
    version: '1.21.4',
    doc: { description: { text: 'big', extra: sample(20000).map((p) => ({ text: p.name })) },
           players: { max: 1, online: 1 } },
    record: { motd: 'big', players: 1, maxPlayers: 1, playerSample: null },
  },
];

const servers = [];
let work;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'status-real-'));
  for (const c of cases) {
    const server = mc.createServer({
      'online-mode': false,
      host: '127.0.0.1',
      port: 0,
      version: c.version,
      beforePing: (response) => ({ version: response.version, ...c.doc }),
    });
    await once(server, 'listening');
    servers.push(server);
  }
});

after(() => {
  for (const s of servers) s.close();
  rmSync(work, { recursive: true, force: true });
});

// Sends every call at once and gives the answers by id.
async function run(calls) {
  const env = { ...process.env, HOME: work, XDG_CONFIG_HOME: join(work, 'config'), XDG_DATA_HOME: join(work, 'data') };
  const child = spawn(invoke, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = new Map();
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    const msg = JSON.parse(line);
    if ('id' in msg) answers.set(msg.id, msg);
  });
  for (const call of calls) child.stdin.write(JSON.stringify(call) + '\n');
  child.stdin.end();
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
  return answers;
}

test('real servers of several game versions: every field as their status says', async () => {
  // Each server by address, then by name three times, all at once.
  const calls = [];
  const caseOf = new Map();
  for (const address of ['127.0.0.1', 'localhost', 'localhost', 'localhost'])
    servers.forEach((s, i) => {
      const id = calls.length + 1;
      caseOf.set(id, cases[i]);
      calls.push({ id, cmd: 'fetch_status', args: { address, port: s.socketServer.address().port } });
    });
  const answers = await run(calls);
  for (const call of calls) {
    const c = caseOf.get(call.id);
    const got = answers.get(call.id);
    assert.ok(got && got.ok, `${c.version} (${call.args.address}): ${JSON.stringify(got)}`);
    const { pingMs, ...rest } = got.ok;
    assert.deepEqual(rest, { online: true, ...c.record }, c.version);
    assert.ok(Number.isInteger(pingMs) && pingMs >= 0 && pingMs < 5000, `${c.version}: pingMs ${pingMs}`);
  }
});
