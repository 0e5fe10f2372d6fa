// A keyring that takes its time: a socket between a Secret Service daemon
// and the session bus that holds each piece of the daemon's output (its
// replies and signals) for the number of milliseconds the file
// CONTROL/delay-ms holds (none while it is missing), in order. When the
// daemon goes, its connection to the bus goes at once and whatever it still
// held with it, as a daemon that dies before answering.
//
//   node keyring_delay.mjs SOCKET CONTROL
//
// The bus is the one DBUS_SESSION_BUS_ADDRESS names; the daemon is started
// with DBUS_SESSION_BUS_ADDRESS=unix:path=SOCKET. The name of each method
// the daemon is asked to run is added to CONTROL/calls, one a line.
import { appendFileSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const [socketPath, control] = process.argv.slice(2);

// The first unix transport of a D-Bus address, as a path node can connect to.
function busPath(address) {
  for (const transport of address.split(';')) {
    const [kind, rest = ''] = transport.split(':', 2);
    if (kind !== 'unix') continue;
    const keys = Object.fromEntries(
      rest.split(',').map((pair) => {
        const eq = pair.indexOf('=');
        return [pair.slice(0, eq), decodeURIComponent(pair.slice(eq + 1))];
      }),
    );
    if (keys.path) return keys.path;
    if (keys.abstract) return `\0${keys.abstract}`;
  }
  throw new Error(`no unix transport in ${address}`);
}

const bus = busPath(process.env.DBUS_SESSION_BUS_ADDRESS ?? '');

function delayMs() {
  try {
    return Number(readFileSync(path.join(control, 'delay-ms'), 'utf8')) || 0;
  } catch {
    return 0;
  }
}

const align = (n, to) => Math.ceil(n / to) * to;

// The member of a method call (the header field 3), or null.
function memberOf(message, little) {
  const u32 = (at) => (little ? message.readUInt32LE(at) : message.readUInt32BE(at));
  const end = 16 + u32(12);
  for (let at = 16; at < end; ) {
    at = align(at, 8);
    const code = message[at];
    const sigLen = message[at + 1];
    const sig = message.toString('latin1', at + 2, at + 2 + sigLen);
    at += 3 + sigLen;
    if (sig === 'g') {
      at += 2 + message[at];
    } else if (sig === 's' || sig === 'o') {
      at = align(at, 4);
      const len = u32(at);
      if (code === 3) return message.toString('utf8', at + 4, at + 4 + len);
      at += 5 + len;
    } else {
      at = align(at, 4) + 4;
    }
  }
  return null;
}

// Reads the messages the bus hands the daemon, after the lines of the
// authentication, and notes each method call's name.
function noteCalls() {
  let pending = Buffer.alloc(0);
  return (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      if (pending.length > 0 && pending[0] >= 0x41 && pending[0] <= 0x5a && pending[0] !== 0x42) {
        const eol = pending.indexOf('\r\n');
        if (eol < 0) return;
        pending = pending.subarray(eol + 2);
        continue;
      }
      if (pending.length < 16) return;
      const little = pending[0] === 0x6c;
      const u32 = (at) => (little ? pending.readUInt32LE(at) : pending.readUInt32BE(at));
      const total = align(16 + u32(12), 8) + u32(4);
      if (pending.length < total) return;
      const member = pending[1] === 1 ? memberOf(pending.subarray(0, total), little) : null;
      if (member) appendFileSync(path.join(control, 'calls'), `${member}\n`);
      pending = pending.subarray(total);
    }
  };
}

rmSync(socketPath, { force: true });
net
  .createServer((daemon) => {
    const upstream = net.connect(bus);
    let due = 0;
    daemon.on('data', (chunk) => {
      due = Math.max(due, Date.now() + delayMs());
      setTimeout(() => {
        if (!upstream.destroyed) upstream.write(chunk);
      }, due - Date.now());
    });
    const note = noteCalls();
    upstream.on('data', (chunk) => {
      note(chunk);
      daemon.write(chunk);
    });
    daemon.on('close', () => upstream.destroy());
    upstream.on('close', () => daemon.destroy());
    daemon.on('error', () => upstream.destroy());
    upstream.on('error', () => daemon.destroy());
  })
  .listen(socketPath);
