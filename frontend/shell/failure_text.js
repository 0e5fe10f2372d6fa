// A failed launch's, sync's or install's words. The back end answers with
// its error's text: the context chain ("failed to launch game: ", "failed
// to sync: ") and then either the game core's error in its debug form
// (`VersionNotFound("1.20.9")`, `Download(Http("…"))`) or a plain message
// ("download failed: 500 Internal Server Error"). Each kind the back end can
// answer has one sentence here naming the host, file or version it names;
// a kind not listed gets a generic sentence, and the whole text stays under
// Details wherever the sentence is shown.

const PREFIXES = /^(?:failed to launch game|failed to sync|Install failed|Deploy failed|Launch failed|Sync failed): /;

/** The host (with its port) of an address, or null. */
export function hostOf(url) {
  try {
    return new URL(url).host || null;
  } catch {
    return null;
  }
}

/** The last name of an address's path, decoded, or null. */
export function fileOf(url) {
  try {
    const leaf = new URL(url).pathname.split('/').filter(Boolean).at(-1);
    return leaf ? decodeURIComponent(leaf) : null;
  } catch {
    return null;
  }
}

const URL_IN_TEXT = /https?:\/\/[^\s"'()<>\\]+/;

function urlIn(text) {
  const m = URL_IN_TEXT.exec(text);
  return m ? m[0].replace(/[.,;:]+$/, '') : null;
}

// --- the game core's debug form -------------------------------------------

// Reads `Name`, `Name("text")`, `Name(Inner)`, `Name(Some(3))` and
// `Name { a: "x", b: None }` from `s` at `at`; null where the text is not
// of that shape. A node is { name, value, fields, end }: `value` is a text,
// a number or a node; `fields` maps a field's name to the same.
function readNode(s, at) {
  const id = /^[A-Z][A-Za-z0-9]*/.exec(s.slice(at));
  if (!id) return null;
  const node = { name: id[0], value: undefined, fields: undefined, end: at + id[0].length };
  let i = node.end;
  if (s[i] === '(') {
    const inner = readValue(s, i + 1);
    if (!inner || s[inner.end] !== ')') return node;
    node.value = inner.value;
    node.end = inner.end + 1;
  } else if (s.startsWith(' { ', i)) {
    const fields = {};
    i += 3;
    for (;;) {
      const key = /^([a-z_]+): /.exec(s.slice(i));
      if (!key) return node;
      const v = readValue(s, i + key[0].length);
      if (!v) return node;
      fields[key[1]] = v.value;
      i = v.end;
      if (s.startsWith(', ', i)) i += 2;
      else if (s.startsWith(' }', i)) break;
      else return node;
    }
    node.fields = fields;
    node.end = i + 2;
  }
  return node;
}

const ESCAPES = { n: '\n', r: '\r', t: '\t', 0: '\0', '"': '"', '\\': '\\' };

function readValue(s, at) {
  if (s[at] === '"') {
    let out = '';
    for (let i = at + 1; i < s.length; i += 1) {
      const c = s[i];
      if (c === '"') return { value: out, end: i + 1 };
      if (c !== '\\') {
        out += c;
        continue;
      }
      const e = s[i + 1];
      const code = e === 'u' ? /^u\{([0-9a-f]+)\}/.exec(s.slice(i + 1)) : null;
      if (code) {
        out += String.fromCodePoint(parseInt(code[1], 16));
        i += code[0].length;
      } else {
        out += ESCAPES[e] ?? e ?? '';
        i += 1;
      }
    }
    return null;
  }
  const number = /^-?\d+/.exec(s.slice(at));
  if (number) return { value: Number(number[0]), end: at + number[0].length };
  const node = readNode(s, at);
  if (!node) return null;
  // Some(x) and None are an optional value, not a kind.
  if (node.name === 'Some') return { value: node.value, end: node.end };
  if (node.name === 'None' && node.value === undefined) return { value: null, end: node.end };
  return { value: node, end: node.end };
}

/** The game core's error read from its debug form, or null. */
export function coreErrorOf(text) {
  const node = readNode(text, 0);
  return node && KNOWN_CORE.has(node.name) ? node : null;
}

// --- sentences ----------------------------------------------------------

const AGAIN = 'Check your connection, then try again.';

function statusOf(text) {
  const m =
    /\bHTTP status (\d{3}) ([^(]*?) for URL\b/.exec(text) ??
    /\bHTTP status (?:client|server) error \((\d{3}) ([^)]*)\)/.exec(text) ??
    /\bfailed: (\d{3}) ([A-Za-z' -]*[A-Za-z])/.exec(text) ??
    /\b([45]\d\d) (Not Found|Forbidden|Internal Server Error|Bad Gateway|Service Unavailable|Gateway Timeout|Unauthorized|Too Many Requests)\b/.exec(
      text,
    ) ??
    /\b(?:HTTP|status)[ :]*([45]\d\d)\b()/.exec(text);
  return m ? { code: m[1], phrase: m[2].trim() } : null;
}

function statusSentence(host, code, file) {
  const who = host ?? 'A server';
  const what = file ? ` for ${file}` : '';
  return `${who} answered with an error (${code})${what}. Try again later.`;
}

function unreachable(host) {
  return host ? `${host} cannot be reached. ${AGAIN}` : `There is no network connection. ${AGAIN}`;
}

function stalled(host) {
  return `The download stopped: ${host ?? 'the server'} sent nothing for too long. ${AGAIN}`;
}

const SPACE = /No space left on device|Disk quota exceeded/i;
const STALL = /stalled|timed out|Timeout was reached|no data arrived/i;
const NETWORK =
  /Couldn't connect|Could not connect|Connection refused|Couldn't resolve|Could not resolve|Network is unreachable|No route to host|connection reset|could not establish connection|request could not be sent|network error|Connection\b/i;

const NO_SPACE = 'There is no space left on the disk. Free some space, then try again.';

function checkFailed(file) {
  return `A downloaded file failed its check${file ? `: ${file}` : ''}. Try again; if it keeps failing, the server's copy is damaged.`;
}

// A text that came from a transfer (an HTTP client's message, a file's
// failure), told by what it says: the disk, a stall, a status, no route.
// `where` names the host and file when the text does not.
function transferSentence(text, where = {}) {
  const url = urlIn(text);
  const host = (url && hostOf(url)) ?? where.host ?? null;
  const file = (url && fileOf(url)) ?? where.file ?? null;
  if (SPACE.test(text)) return { kind: 'space', sentence: NO_SPACE };
  const status = statusOf(text);
  if (status) return { kind: 'status', sentence: statusSentence(host, status.code, file) };
  if (STALL.test(text)) return { kind: 'stall', sentence: stalled(host) };
  if (NETWORK.test(text)) return { kind: 'network', sentence: unreachable(host) };
  return null;
}

const str = (v) => (typeof v === 'string' ? v : '');

// The game core's kinds (CoreError), the downloader's inside `Download` and
// the loader installers' inside `Loader`.
const CORE = {
  NoAuthenticator: () => ({ kind: 'sign-in', sentence: 'You are not signed in. Sign in, then press Play again.' }),
  NoInternetNoCache: () => ({
    kind: 'offline',
    sentence: `Minecraft's download servers cannot be reached and this computer has no copy of the game yet. ${AGAIN}`,
  }),
  GameDataNotReady: () => ({
    kind: 'not-ready',
    sentence: 'The game files were not prepared. Press Play again to prepare them.',
  }),
  CorruptCache: (v) => ({
    kind: 'cache',
    sentence: `The game files stored on this computer are damaged${v ? ` (${v})` : ''}. Press Play again to download them anew.`,
  }),
  VersionNotFound: (v) => ({
    kind: 'version',
    sentence: `Minecraft ${v || 'of this version'} is not in Minecraft's version list. The server names a version that does not exist.`,
  }),
  ProcessError: (v) => {
    const m = /cannot start ([^:]+):/.exec(v);
    return {
      kind: 'java',
      sentence: `Java could not be started${m ? ` (${m[1]})` : ''}. Check the Java path in Settings.`,
    };
  },
  Archive: (v) => ({
    kind: 'archive',
    sentence: `A downloaded archive could not be unpacked${v ? `: ${v}` : ''}. Try again.`,
  }),
  Io: (v) =>
    SPACE.test(v)
      ? { kind: 'space', sentence: NO_SPACE }
      : { kind: 'file', sentence: `A game file could not be read or written${v ? `: ${v}` : ''}.` },
  Json: (v) => ({ kind: 'data', sentence: `A downloaded game file could not be read${v ? `: ${v}` : ''}.` }),
  Http: (v) => ({
    kind: 'client',
    sentence: `The launcher could not set up its connection${v ? `: ${v}` : ''}.`,
  }),
  InvalidData: (v) =>
    transferSentence(v) ?? {
      kind: 'data',
      sentence: `The game's data is not valid${v ? `: ${v}` : ''}.`,
    },
  Download: (inner) => downloadSentence(inner),
  Loader: (inner) => loaderSentence(inner),
};
const KNOWN_CORE = new Set(Object.keys(CORE));

function downloadSentence(node) {
  if (!node || typeof node !== 'object') return null;
  const v = str(node.value);
  switch (node.name) {
    case 'ChecksumMismatch':
      return { kind: 'check', sentence: checkFailed(node.fields?.file) };
    case 'NoMirrorAvailable':
      return { kind: 'mirror', sentence: `No download source offers ${v || 'a needed file'}. Try again later.` };
    case 'Timeout':
      return { kind: 'stall', sentence: stalled(null) };
    case 'Connection': {
      const url = str(node.fields?.url);
      const detail = str(node.fields?.detail);
      if (STALL.test(detail)) return { kind: 'stall', sentence: stalled(hostOf(url)) };
      return { kind: 'network', sentence: unreachable(hostOf(url)) };
    }
    case 'Io':
      return SPACE.test(v)
        ? { kind: 'space', sentence: NO_SPACE }
        : { kind: 'file', sentence: `A downloaded file could not be written${v ? `: ${v}` : ''}.` };
    case 'Http':
      return transferSentence(v) ?? { kind: 'status', sentence: `A download failed${v ? `: ${v}` : ''}.` };
    default:
      return null;
  }
}

function loaderSentence(node) {
  if (!node || typeof node !== 'object') return null;
  const v = str(node.value);
  switch (node.name) {
    case 'InstallerDownloadFailed':
      return (
        transferSentence(v) ?? {
          kind: 'loader',
          sentence: `The mod loader's installer could not be downloaded${v ? `: ${v}` : ''}.`,
        }
      );
    case 'InstallerNotFound':
      return {
        kind: 'loader',
        sentence: `The mod loader's installer is missing${v ? ` (${v})` : ''}. Press Play again.`,
      };
    case 'ProfileNotFound':
      return { kind: 'loader', sentence: "The mod loader's installer is damaged: it holds no install profile." };
    case 'ProcessorFailed': {
      const code = node.fields?.code;
      const how = typeof code === 'number' ? ` with exit code ${code}` : '';
      return {
        kind: 'loader',
        sentence: `A step of the mod loader's install (${str(node.fields?.processor) || 'a processor'}) failed${how}.`,
      };
    }
    case 'ApiError':
      return (
        transferSentence(v) ?? {
          kind: 'loader',
          sentence: `The mod loader's version list could not be read${v ? `: ${v}` : ''}.`,
        }
      );
    case 'VersionNotFound':
      return {
        kind: 'loader-version',
        sentence: `The mod loader version ${v || 'the server names'} does not exist for this game version.`,
      };
    case 'Archive':
      return { kind: 'archive', sentence: `The mod loader's installer could not be unpacked${v ? `: ${v}` : ''}.` };
    case 'Io':
      return SPACE.test(v)
        ? { kind: 'space', sentence: NO_SPACE }
        : { kind: 'file', sentence: `The mod loader could not be installed: ${v || 'a file could not be written'}.` };
    case 'Http':
      return (
        transferSentence(v) ?? {
          kind: 'client',
          sentence: `The mod loader could not be downloaded${v ? `: ${v}` : ''}.`,
        }
      );
    case 'Json':
      return { kind: 'data', sentence: `The mod loader's data could not be read${v ? `: ${v}` : ''}.` };
    default:
      return null;
  }
}

// Plain messages of the sync, the pack installer and the launch's checks.
// `where` is what the page knows of the sync: the server's list address and
// the file the sync was on.
const PLAIN = [
  {
    test: /already being prepared or running/,
    say: () => ({ kind: 'running', sentence: 'The game of this server is already being prepared or running.' }),
  },
  { test: SPACE, say: () => ({ kind: 'space', sentence: NO_SPACE }) },
  {
    test: /^manifest fetch failed: (\d{3})/,
    say: (t, w) => {
      const code = /^manifest fetch failed: (\d{3})/.exec(t)[1];
      return {
        kind: 'status',
        sentence: `${w.listHost ?? 'The server'} answered with an error (${code}) for the server's file list. Try again later.`,
      };
    },
  },
  {
    test: /^download failed: (\d{3})/,
    say: (t, w) => ({
      kind: 'status',
      sentence: statusSentence(w.host, /^download failed: (\d{3})/.exec(t)[1], w.file),
    }),
  },
  {
    test: /(?:sha1|checksum|hash|size) mismatch|does not match its (?:digest|size)/i,
    say: (t, w) => {
      const m = /(?:sha1|checksum) mismatch for '?([^':\s()]+)'?/.exec(t);
      return { kind: 'check', sentence: checkFailed(m ? m[1] : w.file) };
    },
  },
  {
    test: /plaintext HTTP/,
    say: () => ({
      kind: 'plaintext',
      sentence: "The server's file list is offered over plain HTTP from outside this network, so it cannot be trusted.",
    }),
  },
  {
    test: /refusing to sync|is a link, not a folder|: it is a link to /,
    say: (t) => {
      const m = /^(?:cannot create )?(.+?)(?: is a link|: it is a link)/.exec(t);
      return {
        kind: 'link',
        sentence: `A folder of the game (${m ? m[1] : 'one of its folders'}) is a link; the launcher does not write through links. Move it aside, then try again.`,
      };
    },
  },
  {
    test: /^(?:unsafe manifest filename|unknown manifest category): /,
    say: (t) => ({
      kind: 'manifest',
      sentence: `The server's file list names a file the launcher will not write: ${t.replace(/^[^:]+: /, '')}.`,
    }),
  },
  {
    test: /^(?:unsafe pack path|unsafe zip entry path|zip entry contains NUL byte)/,
    say: (t) => ({
      kind: 'pack',
      sentence: `The pack names a file outside its folder: ${t.replace(/^[^:]+: ?/, '') || 'a name with a NUL byte'}.`,
    }),
  },
  {
    test: /^not a recognized modpack/,
    say: () => ({ kind: 'pack', sentence: 'This file is not a modpack: it holds no pack index.' }),
  },
  {
    test: /^pack download failed: /,
    say: (t) =>
      transferSentence(t) ?? {
        kind: 'pack',
        sentence: `The pack could not be downloaded: ${t.replace(/^pack download failed: /, '')}.`,
      },
  },
  {
    test: /^(?:unsupported pack download URL|invalid remote project id)/,
    say: (t) => ({ kind: 'pack', sentence: `The catalogue's answer for this pack cannot be used (${t}).` }),
  },
  {
    test: /^instance not found: /,
    say: (t) => ({
      kind: 'instance',
      sentence: `The installed pack ${t.replace(/^instance not found: /, '')} is gone. Install it again.`,
    }),
  },
  {
    test: /^no active session/,
    say: () => ({ kind: 'sign-in', sentence: 'You are not signed in. Sign in, then try again.' }),
  },
  {
    test: /^game folder\b/,
    say: (t) => ({ kind: 'file', sentence: `The game folder cannot be used: ${t.replace(/^game folder:? ?/, '')}.` }),
  },
];

/**
 * A failed launch's, sync's or install's words: `kind` and `sentence`, one
 * sentence naming the host, file or version; null for an empty text.
 * `where` may give what the page knows beside the text: `listUrl` (the
 * server's file list), `fileUrl` and `file` (the file the sync was on).
 */
export function launchFailure(text, where = {}) {
  const whole = String(text ?? '');
  if (whole.trim() === '') return null;
  let rest = whole.split('\n')[0];
  while (PREFIXES.test(rest)) rest = rest.replace(PREFIXES, '');
  const known = {
    listHost: where.listUrl ? hostOf(where.listUrl) : null,
    host: (where.fileUrl && hostOf(where.fileUrl)) ?? (where.listUrl ? hostOf(where.listUrl) : null),
    file: where.file ?? (where.fileUrl ? fileOf(where.fileUrl) : null),
  };
  const core = coreErrorOf(rest);
  if (core) {
    const said = CORE[core.name](core.value ?? '', core);
    if (said) return said;
  }
  for (const rule of PLAIN) if (rule.test.test(rest)) return rule.say(rest, known);
  const transfer = transferSentence(rest, known);
  if (transfer) return transfer;
  if (/java/i.test(rest) && /No such file or directory|Permission denied|Exec format error|cannot start/.test(rest))
    return CORE.ProcessError(rest);
  return { kind: 'other', sentence: 'Something went wrong. The details below say what the launcher was told.' };
}
