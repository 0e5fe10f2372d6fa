// Differential test of our URL parser and form codec against Node's built-in
// URL and URLSearchParams.
//
//   node url_diff.mjs TOOL [CASES_FILE]
//
// Builds a few thousand inputs (hand-written tricky cases plus mutations of
// them with a fixed seed), lets Node compute every component for each input
// alone and against several bases, writes the expectations to CASES_FILE and
// runs TOOL on it, which parses the same inputs with our code and compares.
import { execFileSync } from 'node:child_process';
import { writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import url from 'node:url';

const [tool, casesArg] = process.argv.slice(2);
if (!tool) {
  console.error('usage: node url_diff.mjs TOOL [CASES_FILE]');
  process.exit(2);
}

const handWritten = [
  // schemes, special and not
  'http://example.com', 'HTTP://EXAMPLE.COM/A?B#C', 'https://a.example:443/', 'https://a.example:0443/x',
  'http://a:80', 'http://a:81', 'ws://a:80/', 'wss://a:443', 'ftp://a:21/f', 'ftp://a:22/f', 'http://a:65535',
  'http://a:65536', 'http://a:99999999999999999999', 'http://a:-1', 'http://a:1x', 'http://a:/', 'http://a:',
  'sc://a:65536/', 'sc://a:0/', 'http://[::1]:00080/', 'sc:', 'sc:/', 'sc://', 'sc:///', 'sc:////x', 'a+b-c.d:x',
  '1http://a/', '+http://a/', 'mailto:someone@example.com', 'javascript:alert(1)', 'data:text/plain,hi there',
  'about:blank', 'blob:https://a.example/uuid', 'blob:http://a:8080/x', 'blob:ftp://a/x', 'blob:sc://a/x', 'blob:',
  'urn:isbn:0451450523', 'tel:+1-555', 'news:comp.lang', 'sc:a b', 'sc:a b ', 'sc:a\u0001b', 'sc:\u00e9',
  'sc:a%zz', 'sc:/a/../b', 'sc://h/a/../b/./c', 'sc://h/%2e%2E/x', 'sc://h/.%2e', 'nsx:/.//p',
  'nsx:/..//p', 'nsx:/a/..//p', 'nsx:/.//', 'web+demo:/.//not-a-host/', 'sc://h?q#f',
  'sc://h\\a\\b', 'sc:\\\\x\\y', 'sc://@h/', 'sc://u:p@h/', 'sc://u@/', 'sc://:@h', 'sc://%/', 'sc://a%20b/',
  'sc://a b/', 'sc://a<b/', 'sc://a^b/', 'sc://a|b/', 'sc://\u00e9t\u00e9/', 'sc://[::1]/', 'sc://[::1/', 'sc://]/',
  'sc://a]b/', 'sc://a[b/', 'sc://0x7f.1/', 'sc://h:p/', 'sc://\u0000/', 'sc://a\u007fb/', 'sc://a{b}/',
  // whitespace and controls
  '  http://a/  ', '\u0000\u001f http://a/\u0001', 'ht\ttp://a/', 'http://a/\nb\rc', 'http://a/ b', 'http://a/\u007f',
  'http://a/?\u0000', 'http://a/#\u0000', 'http://a/#a b<c>d`e"f', 'http://a/?a b<c>d`e"f\'g#x',
  'sc://a/?a b\'c', 'http://a/p a t h/"<>`{}^|', 'http://a/\u00e9?\u00e9#\u00e9', 'http://a/%zz%2%', 'http://a/%2F',
  // authority, credentials
  'http://user:pass@host/', 'http://user@host', 'http://:pass@host', 'http://@host', 'http://@/', 'http://u@',
  'http://a@b@c/', 'http://a:b:c@d/', 'http://a:@b/', 'http:// @a/', 'http://%40@a/', 'http://a%3Ab@c/',
  'http://\u00e9:\u00e9@a/', 'http://a b:c d@e/', 'http://u;p=x@h/', 'http://[::1]@h/', 'http://u:p@h:8080/p?q#f',
  'https://u:p@[::1]:8443', 'http://a\\b@c/', 'http://a#b@c/', 'http://a?b@c/', 'http://a/b@c/',
  // slashes and backslashes
  'http:a', 'http:/a', 'http:\\\\a\\b', 'http:\\/a', 'http:///a', 'http:////a/b', 'https:\\\\\\\\a', 'http:\\a',
  'http://a\\b\\c', 'http://a/b\\c', 'https://a/./b/../c/', 'http://a/b/c/../../../../d', 'http://a/.', 'http://a/..',
  'http://a/./', 'http://a/%2e', 'http://a/%2E%2e', 'http://a/.%2E/b', 'http://a/%2e./b', 'http://a/b/%2e%2e/',
  'http://a/b/..\\c', 'http://a/...', 'http://a/b/.../c', 'http://a//b//', 'http://a/b;c/../d', 'http://a?', 'http://a#',
  'http://a/?#', 'http://a/??##', 'http://a/#?#', 'http://', 'http:', 'https:', 'http:/', 'http://?', 'http://#',
  'http:///', 'http://:80/', 'http://:/', 'http://[/', 'http://]/',
  // hosts: domains and IDNA
  'http://EXAMPLE.com./', 'http://a..b/', 'http://.a/', 'http://./', 'http://../', 'http://a.b.c.d.e.f/',
  'http://xn--nxasmq6b.example/', 'http://xn--/', 'http://xn--a/', 'http://xn--ls8h/', 'http://XN--LS8H.example/',
  'http://\u00e9x\u00e4mple.com/', 'http://\u00c9X\u00c4MPLE.COM/', 'http://stra\u00dfe.de/', 'http://\u03c2.gr/',
  'http://faß.ExAmPlE/', 'http://\u0130stanbul.tr/', 'http://\uff21\uff22.com/', 'http://a\u3002b\uff0ec\uff61d/',
  'http://\u2665.example/', 'http://\u00ad/', 'http://a\u00adb/', 'http://a\u200db/', 'http://\u200c/',
  'http://\u0661.example/', 'http://a.\u0661/', 'http://\u05d0\u05d1.example/', 'http://\u05d0a/', 'http://a-.b/',
  'http://-a.b/', 'http://a--b.c/', 'http://ab--c.d/', 'http://xn--a-b.c/', 'http://%E2%99%A5.example/',
  'http://%41.example/', 'http://%zz.example/', 'http://%25/', 'http://%/', 'http://a%00b/', 'http://a%20b/',
  'http://a b/', 'http://a<b/', 'http://a>b/', 'http://a^b/', 'http://a|b/', 'http://a*b/', 'http://a%2Fb/',
  'http://a{b/', 'http://a\u007fb/', 'http://a\u0001b/', 'http://\ufffd/', 'http://\ufeffa/', 'http://%ef%bb%bfa/',
  'http://%ff/', 'http://%c3/', 'http://%c3%a9/', 'http://\u00e9.%C3%A9/', 'http://a.b\u3002/',
  'http://' + 'a'.repeat(64) + '.com/', 'http://' + 'a'.repeat(63) + '\u00e9.com/', 'http://' + 'ab.'.repeat(90) + 'c/',
  'http://localhost/', 'http://LOCALHOST:8080/', 'http://localhost./', 'http://localhost.a.example/',
  'http://nas.local/', 'http://xn--localhost/', 'http://\u24b6.example/', 'http://\u2100/', 'http://\u1e9e/',
  // hosts: IPv4
  'http://127.0.0.1/', 'http://127.1/', 'http://127.0.1/', 'http://0x7f.1/', 'http://0X7F.0.0.1/', 'http://0177.1/',
  'http://2130706433/', 'http://0x7f000001/', 'http://017700000001/', 'http://4294967295/', 'http://4294967296/',
  'http://0xffffffff/', 'http://0x100000000/', 'http://1.2.3.4./', 'http://1.2.3.4../', 'http://1.2.3.4.5/',
  'http://1.2.3.256/', 'http://1.2.65536/', 'http://1.2.65535/', 'http://1.16777215/', 'http://1.16777216/',
  'http://256.1.1.1/', 'http://0/', 'http://00/', 'http://0x/', 'http://0x.0x.0/', 'http://09/', 'http://08.1/',
  'http://0xg/', 'http://1.0xg/', 'http://a.1/', 'http://1.a/', 'http://a.0x1/', 'http://1.2.3.09/', 'http://.1/',
  'http://1..2/', 'http://%31.%32/', 'http://\uff11\uff12\uff17.0.0.1/', 'http://0.0.0.0/', 'http://10.0.0.5:25565/',
  'http://172.31.255.255/', 'http://172.32.0.1/', 'http://192.168.0.10/', 'http://192.169.0.1/',
  'http://169.254.1.1/', 'http://999999999999999999999/', 'http://0x' + 'f'.repeat(20) + '/', 'http://1.2.3.4:08/',
  'sc://1.2.3.4.5/', 'sc://0x7f.1/',
  // hosts: IPv6
  'http://[::1]/', 'http://[::]/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[1:0:0:2:0:0:0:3]/',
  'http://[1:0:0:0:2:0:0:3]/', 'http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8:9]/', 'http://[1:2:3:4:5:6:7]/',
  'http://[1::2::3]/', 'http://[:1]/', 'http://[1:]/', 'http://[1::]/', 'http://[::ffff:127.0.0.1]/',
  'http://[::ffff:7f00:1]/', 'http://[::127.0.0.1]/', 'http://[::1.2.3]/', 'http://[::1.2.3.4.5]/',
  'http://[::1.2.3.256]/', 'http://[::01.2.3.4]/', 'http://[::1.2.3.4x]/', 'http://[1:2:3:4:5:6:1.2.3.4]/',
  'http://[1:2:3:4:5:6:7:1.2.3.4]/', 'http://[FE80::1]/', 'http://[fe80::1%25eth0]/', 'http://[fd12:3456::1]/',
  'http://[fc00::]/', 'http://[2001:DB8::0:1]/', 'http://[2001:db8:0:0:1:0:0:1]/', 'http://[00000::1]/',
  'http://[0001::1]/', 'http://[::1]x/', 'http://[::1]:8080/', 'http://[::1]:/', 'http://[::1/', 'http://::1]/',
  'http://[]/', 'http://[a]/', 'http://[::g]/', 'http://[%3A%3A1]/', 'http://[::1]]/', 'http://[[::1]]/',
  'http://[1:2::3:4.5.6.7]/', 'http://[::.1.2.3]/', 'http://[0:0::0:0:8]/', 'http://[0:0:0:0:0:0:0:0]/',
  // file URLs
  'file:', 'file:/', 'file://', 'file:///', 'file:////', 'file://///x', 'file:x', 'file:/x', 'file://x', 'file:///x',
  'file://x/y', 'file://localhost/y', 'file://LOCALHOST/y', 'file://localhost.', 'file://localhost:80/',
  'file://h:1/', 'file://u@h/', 'file://[::1]/x', 'file://1.2.3.4.5/', 'file://0x7f.1/x', 'file://\u00e9/',
  'file://%41/', 'file:c:', 'file:C:/', 'file:C|/x', 'file:/C|/x', 'file://C|/x', 'file:///C|/x', 'file:////C:/x',
  'file:///C:/../..', 'file:///C:/a/../../x', 'file:///c:/..', 'file:///C:', 'file:///C:/', 'file:/C:/x/../y',
  'file://C:', 'file://C:/', 'file:?q', 'file:#f', 'file:///a/b/../../..', 'file:\\\\h\\share\\x', 'file:\\C:\\x',
  'file:..', 'file:.', 'file:/./..', 'file:///%2e%2e/x', 'file:///a/%2E%2E', 'file:///C%3A/x', 'file:///C%7C/x',
  'file://a b/', 'file://%/', 'file:///a?b#c', 'file://h/C:/x', 'file://host/share/../../../x',
  'FILE://H/X', 'file://xn--/', 'file:///a b/c',
  // relative references
  '', ' ', '/', '//', '///', '////', '\\', '\\\\', '\\\\h\\p', '?', '#', '?q', '#f', '??', '##', '.', '..', './',
  '../', '../..', '../../../x', './x', 'x', 'x/y', '/x', '//h', '//h/p', '///h/p', '//h:8080', '//@h', '//u:p@h/',
  ';x', 'x?y#z', '..?x', '.#x', '%2e', '%2e%2e/x', 'C:', 'C|', 'C:/x', 'C|\\x', '/C:/x', '//C:/x', '///C:/x', 'D:x',
  'a:', 'a:b', 'sc:b', 'http:', 'http:x', 'http:/x', 'http://x', 'https:x', 'file:x', 'ftp:x', 'ws:x', 'wss:/x',
  'http:?q', 'http:#f', 'http:/?q', 'HTTP:x', 'sc:?q', 'sc:#f', '\u00e9', '/\u00e9', '//\u00e9/', '?\u00e9', '#\u00e9',
  'x y', '/ /', '\t/x\n', ' /x ', '..\\x', '.\\x', 'x\\..\\y', '/x/../../y', '//[::1]:80', '//1.2.3.4.5',
  '//0x7f.1', 'a@b', '/@', '//@', 'x:/y', 'x://y', 'mailto:x', 'about:x',
];

// Bases: special, file with a drive letter, file with a host, non-special
// with and without an authority, and an opaque path.
const bases = [
  'http://example.com/a/b?c#d',
  'https://u:p@h.example:8443/p/q/',
  'file:///C:/dir/file',
  'file://server/share/x',
  'sc://host/path/x',
  'sc:opaque/path?q',
  'nsx:/a/b',
];

// Fixed-seed generator, so every run tests the same inputs.
function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rand = mulberry32(0x75726c);
const pick = (a) => a[Math.floor(rand() * a.length)];
const snippets = ['/', '\\', ':', '@', '[', ']', '%', '%2e', '%2E', '.', '..', '?', '#', ' ', '\t', '0x', '0', '1',
  '255', '256', '\u00e9', '\u00df', '\u3002', 'xn--', '%41', '%zz', '%C3%A9', '^', '|', '\u0000', '<', "'", '"', '`',
  '{', '::', 'C:', 'C|', 'localhost', '\u200d', '\ufffd', '\u0130', 'file:', 'http:', 'sc:', '//', '=', '&', '+',
  'a', 'Z', '-', '~', '\u00ad'];

function mutate(s) {
  const n = 1 + Math.floor(rand() * 3);
  for (let i = 0; i < n; i++) {
    const at = Math.floor(rand() * (s.length + 1));
    switch (Math.floor(rand() * 4)) {
      case 0: s = s.slice(0, at) + pick(snippets) + s.slice(at); break;
      case 1: s = s.slice(0, at) + s.slice(at + 1 + Math.floor(rand() * 3)); break;
      case 2: s = s.slice(0, at) + pick(snippets) + s.slice(at + 1); break;
      default: { const b = Math.floor(rand() * (s.length + 1)); s = s.slice(0, at) + s.slice(Math.min(at, b), Math.max(at, b)) + s.slice(at); }
    }
  }
  return s;
}

const inputs = [...handWritten];
while (inputs.length < handWritten.length + 2600) inputs.push(mutate(pick(handWritten)));

// Where Node 20 departs from the URL Standard, its answer is left out of the
// comparison. Each rule below names the corner and how many cases it took is
// printed with every run (under 1% of them, most from a handful of inputs).
const baseHasOpaquePath = (b) => { try { return !new URL(b).pathname.startsWith('/'); } catch { return false; } };
const isRelative = (s) => { try { new URL(s); return false; } catch { return true; } };
const pathOf = (s) => s.trim().split(/[?#]/)[0];
const rtl = /[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;
const special = new Set(['http:', 'https:', 'ws:', 'wss:', 'ftp:', 'file:']);
const nodeQuirks = [
  // An older edition: a space ending an opaque path right before "?" or "#"
  // stays a space; the current one writes %20 so the href parses back alike.
  ['opaque path space before ? or #', (u) => !special.has(u.protocol) && !u.pathname.startsWith('/') &&
    u.pathname.endsWith(' ') && (u.search !== '' || u.hash !== '' || /[ ][?#]/.test(u.href))],
  // A relative input against a base with an opaque path must fail unless it
  // begins with "#"; Node accepts it when a "#" comes later in the input.
  ['relative input on an opaque base', (u, input, base) => base !== undefined && baseHasOpaquePath(base) &&
    isRelative(input) && !input.trim().startsWith('#')],
  // A non-special path whose last ".." segment empties it keeps one empty
  // segment ("sc://h/.." is "sc://h/"); Node drops it.
  ['non-special path emptied by a final ..', (u, input) => !special.has(u.protocol) && u.pathname === '' &&
    /(^|[\/\\])(\.|%2e)(\.|%2e)$/i.test(pathOf(input))],
  // Only a whole segment "C:" is a drive letter that ".." cannot remove;
  // Node also keeps a first segment such as "C:x".
  ['file segment that only starts like a drive letter', (u, input) => u.protocol === 'file:' &&
    /^\/[A-Za-z][:|][^\/]/.test(u.pathname) && /\.\.|%2e/i.test(input)],
  // A parsed hierarchical path never keeps a "." or ".." segment; Node skips
  // the dot-segment step for some paths with a segment such as ".a" in them.
  ['path left with a . or .. segment', (u) => u.pathname.startsWith('/') &&
    u.pathname.split('/').some((seg) => seg === '.' || seg === '..')],
  // The domain-to-ASCII step applies the bidi rule (CheckBidi); Node does not
  // check it, so it accepts hosts that mix right-to-left and other labels.
  ['host with right-to-left or Arabic-digit characters', (u) => rtl.test(url.domainToUnicode(u.hostname))],
  // An older edition of UTS #46: a label "xn--..." whose Punycode decodes to
  // ASCII only (as "xn--xn--" does) is an error now; Node accepts it.
  ['xn-- label that decodes to ASCII only', (u) => special.has(u.protocol) && u.hostname.split('.').some((label) =>
    /^xn--/i.test(label) && /^[\x00-\x7f]*$/.test(url.domainToUnicode(label)))],
];
const excludedBy = new Map();
function nodeQuirk(u, input, base) {
  for (const [name, test] of nodeQuirks) {
    if (u && test(u, input, base)) { excludedBy.set(name, (excludedBy.get(name) ?? 0) + 1); return true; }
  }
  return false;
}

const hex = (s) => (s === undefined ? '-' : Buffer.from(s, 'utf8').toString('hex'));
const lines = [];
let excluded = 0;
for (const input of inputs) {
  for (const base of [undefined, ...bases]) {
    let u = null;
    try { u = base === undefined ? new URL(input) : new URL(input, base); } catch { u = null; }
    if (nodeQuirk(u, input, base)) { excluded++; continue; }
    const head = ['U', hex(input), hex(base)];
    if (!u) { lines.push([...head, 'fail'].join('\t')); continue; }
    const parts = [u.href, u.origin, u.protocol, u.username, u.password, u.host, u.hostname, u.port, u.pathname,
      u.search, u.hash];
    lines.push([...head, 'ok', ...parts.map(hex)].join('\t'));
  }
}

// Form parsing and serialising: the hand-written strings, the mutations and a
// few of their own.
const formInputs = ['a=1&b=2', 'a+b=c+d', '&&a&&=&b=', '=x', 'a==b', '%zz=%41%', 'a=%C3%A9&%E2%82', 'x=%FF%FE',
  'sp ace=\u00e9\u00df\u{1F600}', 'q=a%2Bb+c', '?a=b', 'a;b=c', "*-._~!'()=%20", ...inputs.slice(0, 900)];
// Node's form decoder, once a string holds a percent escape, reads each
// non-ASCII character as one raw byte (its low eight bits: "%C3\u00ad" gives
// "\u00ed", "\u3002%20" gives "\x02 "), so such strings are left out too.
const formQuirk = (s) => /%[0-9a-f]{2}/i.test(s) && /[^\x00-\x7f]/.test(s);
let formExcluded = 0;
for (const s of formInputs) {
  if (formQuirk(s)) { formExcluded++; continue; }
  const p = new URLSearchParams('?' + s);  // the constructor drops exactly one leading "?"
  const fields = ['F', hex(s), hex(p.toString())];
  for (const [k, v] of p) fields.push(hex(k), hex(v));
  lines.push(fields.join('\t'));
}

const file = casesArg ?? join(mkdtempSync(join(tmpdir(), 'url-diff-')), 'url_cases.tsv');
writeFileSync(file, lines.join('\n') + '\n');
console.log(`${inputs.length} inputs, ${lines.length} cases (${excluded} left out), written to ${file}`);
for (const [name, n] of excludedBy) console.log(`  left out, ${name}: ${n}`);
console.log(`  left out, form strings with an escape and non-ASCII text: ${formExcluded}`);
try {
  process.stdout.write(execFileSync(tool, [file], { encoding: 'utf8', maxBuffer: 64 << 20 }));
} catch (e) {
  process.stdout.write(e.stdout ?? '');
  process.stderr.write(e.stderr ?? '');
  process.exit(1);
}
