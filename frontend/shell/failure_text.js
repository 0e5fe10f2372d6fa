// A failed command's words. The back end answers each failure with its text
// and, beside it, a stable kind and the values its sentence names (the host,
// the status, the file, the version, the path): `FAILURE_KINDS`, generated
// from the contract, lists every kind and whether trying again can succeed.
// Each kind has one sentence here, made of those values only (never of the
// text: no request line, parser message or body); a kind this table does not
// know reads as a generic sentence, and the whole text stays under Details
// wherever the sentence is shown.
import { FAILURE_KINDS } from './failure_kinds.js';

const AGAIN = 'Check your connection, then try again.';
const GENERIC = 'Something went wrong. The details below say what the launcher was told.';

const loaderPart = (v) => (v.cause === 'loader' ? "The mod loader's" : 'A');

// Kind -> its sentence, from the failure's values (`v`), which the back end
// sends: the page reads no host, file or path out of an address of its own.
export const SENTENCES = Object.freeze({
  other: () => GENERIC,
  'invalid-arguments': () => 'The launcher sent a request the back end does not take. Restart the launcher.',
  'unknown-command': () => 'The launcher asked for something the back end does not offer. Restart the launcher.',
  'game-running': () => 'This game is already being prepared or running.',
  'being-deleted': () => 'This instance is still being deleted. Try again once it is gone.',
  'being-installed': () => 'A pack is being installed into this folder. Try again once the install has ended.',
  'not-signed-in': () => 'You are not signed in. Sign in, then try again.',
  offline: () =>
    `Minecraft's download servers cannot be reached and this computer has no copy of the game yet. ${AGAIN}`,
  unreachable: (v) => {
    if (!v.host) return `There is no network connection. ${AGAIN}`;
    return v.loader
      ? `${v.host} cannot be reached, so the ${v.loader} version list could not be read. ${AGAIN}`
      : `${v.host} cannot be reached. ${AGAIN}`;
  },
  stalled: (v) => `The download stopped: ${v.host || 'the server'} sent nothing for too long. ${AGAIN}`,
  tls: (v) => `The secure connection to ${v.host || 'the server'} could not be set up. ${AGAIN}`,
  'refused-address': (v) => `The launcher will not fetch from ${v.host || 'that address'}: it cannot be trusted.`,
  'http-status': (v) => {
    const who = v.host || 'A server';
    const what = v.cause === 'manifest' ? " for the server's file list" : v.file ? ` for ${v.file}` : '';
    return `${who} answered with an error${v.status ? ` (${v.status})` : ''}${what}. Try again later.`;
  },
  'web-page': (v) =>
    `${v.host || 'The server'} answered with a web page instead of the game's data; a Wi-Fi sign-in page or a proxy may be in the way.`,
  'bad-data': (v) =>
    v.cause === 'loader'
      ? "The mod loader's data could not be read. Try again later."
      : `The game's data${v.host ? ` from ${v.host}` : ''} could not be read. Try again later.`,
  checksum: (v) =>
    `A downloaded file failed its check${v.file ? `: ${v.file}` : ''}. Try again; if it keeps failing, the server's copy is damaged.`,
  'no-source': (v) => `No download source offers ${v.file || 'a needed file'}. Try again later.`,
  'disk-full': () => 'There is no space left on the disk. Free some space, then try again.',
  'file-io': (v) =>
    `${loaderPart(v)} file could not be read or written${v.path ? ` (${v.path})` : ''}. Check the folder's permissions, then try again.`,
  'linked-folder': (v) =>
    `A folder of the game (${v.path || 'one of its folders'}) is a link; the launcher does not write through links. Move it aside, then try again.`,
  archive: (v) =>
    v.cause === 'loader'
      ? "The mod loader's installer could not be unpacked. Try again."
      : 'A downloaded archive could not be unpacked. Try again.',
  'not-prepared': () => 'The game files were not prepared. Press Play again to prepare them.',
  'damaged-cache': () => 'The game files stored on this computer are damaged. Press Play again to download them anew.',
  'unknown-version': (v) =>
    `Minecraft ${v.version || 'of this version'} is not in Minecraft's version list. The server names a version that does not exist.`,
  'java-failed': (v) =>
    `Java could not be started${v.path ? ` (${v.path})` : ''}. Check the Java path in Settings, then try again.`,
  'loader-download': () => "The mod loader's installer could not be downloaded. Try again later.",
  'loader-missing': () => "The mod loader's installer is missing. Press Play again.",
  'loader-damaged': () => "The mod loader's install is damaged or incomplete. Press Play again.",
  'loader-step': (v) =>
    `A step of the mod loader's install (${v.processor || 'a processor'}) failed${v.code ? ` with exit code ${v.code}` : ''}.`,
  'loader-list': (v) => `The ${v.loader || 'mod loader'} version list could not be read. Try again later.`,
  'unknown-loader-version': () => 'The mod loader has no build for this game version.',
  'unsafe-file-name': (v) =>
    `The server or pack names a file the launcher will not write${v.path ? `: ${v.path}` : ''}.`,
  'unknown-category': (v) =>
    `The server's file list names a folder the launcher does not know${v.category ? `: ${v.category}` : ''}.`,
  'plaintext-list': () =>
    "The server's file list is offered over plain HTTP from outside this network, so it cannot be trusted.",
  'not-a-pack': () => 'This file is not a modpack: it holds no pack index.',
  'pack-source': () => "The catalogue's answer for this pack cannot be used.",
  'instance-gone': (v) => `The installed pack ${v.name || ''} is gone. Install it again.`.replace('  ', ' '),
  'client-setup': () => 'The launcher could not set up its connection. Restart the launcher.',
  'keyring-silent': () =>
    "The system keyring does not answer, so your saved sign-in can't be read yet. Unlock the keyring if it asks for its password, then try again.",
  'no-keyring': () => 'No keyring on this desktop: your sign-in lasts until the launcher closes',
});

// What a failure's card offers, by kind: the step that can help first, then
// Retry. A kind not listed offers Retry where trying again can succeed (the
// table's `retry`), else nothing but its text.
const HELP = Object.freeze({
  'java-failed': Object.freeze(['settings', 'retry']),
  'not-signed-in': Object.freeze(['sign-in', 'retry']),
});

// Each action a failure card may offer: its label, its icon and the screen
// it opens (Retry opens none: the card tries again).
export const FAILURE_ACTIONS = Object.freeze({
  retry: Object.freeze({ label: 'Retry', icon: 'refresh', route: null }),
  settings: Object.freeze({ label: 'Settings', icon: 'settings', route: '/settings' }),
  'sign-in': Object.freeze({ label: 'Sign in', icon: 'login', route: '/login' }),
});

/** The actions (names of `FAILURE_ACTIONS`) a card offers for a failure of the kind. */
export function failureActions(kind) {
  if (Object.hasOwn(HELP, kind)) return HELP[kind];
  const declared = Object.hasOwn(FAILURE_KINDS, kind) ? FAILURE_KINDS[kind] : FAILURE_KINDS.other;
  return declared.retry ? ['retry'] : [];
}

/** The failure a rejected call carries: its text, kind and values. */
export function failureOf(error) {
  if (error && typeof error === 'object' && typeof error.text === 'string')
    return { text: error.text, kind: error.kind ?? null, values: error.values ?? {} };
  // A command's failure reads as its text; any other error as JavaScript
  // writes it ("Error: " and the message).
  if (error instanceof Error)
    return { text: String(error), kind: error.failureKind ?? null, values: error.values ?? {} };
  return { text: String(error ?? ''), kind: null, values: {} };
}

/**
 * A failed call's words: `kind`, `sentence` (one sentence naming its host,
 * file, path or version, from the values the failure carries), `text` (the
 * command's own, for Details), `retry` (whether trying again can succeed)
 * and `actions` (what its card offers).
 */
export function failureWords(error) {
  const { text, kind, values } = failureOf(error);
  const say = kind && Object.hasOwn(SENTENCES, kind) ? SENTENCES[kind] : null;
  const declared = kind && Object.hasOwn(FAILURE_KINDS, kind) ? FAILURE_KINDS[kind] : null;
  return {
    kind: say ? kind : 'other',
    sentence: say ? say(values) : GENERIC,
    text,
    retry: declared ? declared.retry : true,
    actions: failureActions(say ? kind : 'other'),
  };
}
