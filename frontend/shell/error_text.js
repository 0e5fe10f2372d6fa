// What an error line shows of a failed command's text: its first line, with
// a web page that a server or proxy answered in place of JSON reduced to
// the words a reader sees. The whole text stays available as it came.

// Markup that only a whole HTML document (or a fragment of one) carries.
const HTML_MARK =
  /<(?:!doctype\s+html|html[\s>]|head[\s>]|body[\s>]|title>|h[1-6][\s>]|center>|p[\s>]|div[\s>]|pre[\s>])/i;

// Tags after which a reader sees a new line: the end of a block, or a break.
const BLOCK_END = /^<(?:\/(?:p|div|h[1-6]|title|li|tr|pre|center|table|ul|ol)|br|hr)(?![\w-])/i;
// Elements whose content is no text a reader sees.
const RAW_OPEN = /^<(script|style)(?![\w-])/i;
const RAW_CLOSE = { script: /<\/script\s*>/gi, style: /<\/style\s*>/gi };

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };

function decodeEntities(text) {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[name.toLowerCase()] ?? whole;
  });
}

// One pass over the markup: every search starts where the last one ended and
// the position only moves forward, so a hostile body (an unclosed comment,
// style or tag repeated thousands of times) costs time in its length, not
// its square. An unclosed comment, script or style hides the rest of the
// text, as a browser does; an unclosed tag stays as text.
function markupToText(html) {
  const out = [];
  let i = 0;
  let noMoreTagEnd = false;
  while (i < html.length) {
    const lt = html.indexOf('<', i);
    if (lt < 0) {
      out.push(html.slice(i));
      break;
    }
    out.push(html.slice(i, lt));
    if (html.startsWith('<!--', lt)) {
      const end = html.indexOf('-->', lt + 4);
      if (end < 0) break;
      out.push(' ');
      i = end + 3;
      continue;
    }
    // A short look at the tag's name is enough to tell what it is.
    const head = html.slice(lt, lt + 10);
    const raw = RAW_OPEN.exec(head);
    if (raw) {
      const close = RAW_CLOSE[raw[1].toLowerCase()];
      close.lastIndex = lt;
      if (!close.exec(html)) break;
      out.push(' ');
      i = close.lastIndex;
      continue;
    }
    const gt = noMoreTagEnd ? -1 : html.indexOf('>', lt + 1);
    if (gt < 0) {
      noMoreTagEnd = true;
      out.push('<');
      i = lt + 1;
      continue;
    }
    out.push(BLOCK_END.test(head) ? '\n' : ' ');
    i = gt + 1;
  }
  return decodeEntities(out.join(''));
}

/** The text as a reader sees it: HTML reduced to its words, lines trimmed, empty lines dropped. */
export function plainText(text) {
  let t = String(text ?? '');
  if (HTML_MARK.test(t)) t = markupToText(t.replace(/\s+/g, ' '));
  return t
    .split(/\r?\n/)
    .map((line) => line.replace(/[ \t]+/g, ' ').trim())
    .filter((line) => line !== '')
    .join('\n');
}

/** Above this many characters a single line may be cut by the line limit. */
const LONG_LINE = 180;

/**
 * The error line's parts: `summary`, the first line of the plain text, and
 * `more`, whether the whole text holds anything the summary does not show.
 */
export function errorParts(text) {
  const whole = String(text ?? '');
  const plain = plainText(whole);
  const summary = readableAnswer(plain.split('\n')[0] ?? '');
  return { summary, more: summary !== whole.trim() || summary.length > LONG_LINE };
}

/**
 * A line that ends in a JSON answer carrying a message (`{"error": "…"}`,
 * `{"message": "…"}`, or `{"error": {"message": "…"}}`) read with that
 * message in the answer's place; any other line as it is.
 */
export function readableAnswer(line) {
  // A few tries at most, so a hostile line of braces costs its length only.
  if (!line.trimEnd().endsWith('}')) return line;
  let tries = 0;
  for (let at = line.indexOf('{'); at >= 0 && tries < 4; at = line.indexOf('{', at + 1), tries += 1) {
    let answer;
    try {
      answer = JSON.parse(line.slice(at));
    } catch {
      continue;
    }
    const inner = answer?.error;
    const message = [inner, inner?.message, answer?.message].find((m) => typeof m === 'string' && m.trim() !== '');
    return message === undefined ? line : line.slice(0, at) + message.trim();
  }
  return line;
}

// The causes a launch or a sync meets, each with the sentence the player
// reads; the command's own text stays under Details. Tried in order; the
// first whose pattern matches the text names the host or file it found.
const HOST = /(?:https?:\/\/)([^/\s"'\\:]+(?::\d+)?)/;
const FILE = /(?:for|of|write|read) '?"?([^'"\s:]+\.[A-Za-z0-9]+)'?"?/;
const FAILURE_CAUSES = [
  {
    kind: 'running',
    test: /already being prepared or running/,
    say: () => 'The game of this server is already being prepared or running.',
  },
  {
    kind: 'space',
    test: /No space left on device|Disk quota exceeded/i,
    say: () => 'There is no space left on the disk. Free some space, then try again.',
  },
  {
    kind: 'check',
    test: /checksum ?mismatch|(?:sha1|hash|size) mismatch|does not match its (?:digest|size)/i,
    say: (t) => {
      const m =
        /(?:checksum|sha1) mismatch for '?([^':\s]+)'?/.exec(t) ??
        /ChecksumMismatch \{ file: "([^"]+)"/.exec(t) ??
        FILE.exec(t);
      return `A downloaded file failed its check${m ? `: ${m[1]}` : ''}. Try again; if it keeps failing, the server's copy is damaged.`;
    },
  },
  {
    kind: 'java',
    test: /cannot start .*java|java.*(?:No such file or directory|Permission denied|Exec format error)|ProcessError/i,
    say: (t) => {
      const m = /cannot start ([^:]+):/.exec(t);
      return `Java could not be started${m ? ` (${m[1]})` : ''}. Check the Java path in Settings.`;
    },
  },
  {
    kind: 'stall',
    test: /stalled|timed out|Timeout was reached|no data arrived/i,
    say: (t) => {
      const m = HOST.exec(t);
      return `The download stopped: ${m ? m[1] : 'the server'} sent nothing for too long. Check your connection, then try again.`;
    },
  },
  {
    kind: 'status',
    test: /\b(?:HTTP|status)[ :]*([45]\d\d)\b|\b([45]\d\d) (?:Not Found|Forbidden|Internal Server Error|Bad Gateway|Service Unavailable|Gateway Timeout|Unauthorized|Too Many Requests)/,
    say: (t) => {
      const host = HOST.exec(t);
      const code = /\b([45]\d\d)\b/.exec(t);
      return `${host ? host[1] : 'A server'} answered with an error${code ? ` (${code[1]})` : ''}. Try again later.`;
    },
  },
  {
    kind: 'network',
    test: /Couldn't connect|Could not connect|Connection refused|Couldn't resolve|Could not resolve|Network is unreachable|No route to host|connection reset|network is not reachable|offline|Connection\b/i,
    say: (t) => {
      const m = HOST.exec(t);
      return m
        ? `${m[1]} cannot be reached. Check your connection, then try again.`
        : 'There is no network connection. Check your connection, then try again.';
    },
  },
];

/**
 * A failed launch's or sync's words: `kind` (running, space, check, java,
 * stall, status, network, or other) and `sentence`, one sentence naming
 * the host or file; null for an empty text.
 */
export function launchFailure(text) {
  const t = String(text ?? '');
  if (t.trim() === '') return null;
  for (const cause of FAILURE_CAUSES) if (cause.test.test(t)) return { kind: cause.kind, sentence: cause.say(t) };
  return { kind: 'other', sentence: errorParts(t).summary };
}
