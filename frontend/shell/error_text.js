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

// A failed command's own sentence, by its kind.
export { failureWords } from './failure_text.js';
