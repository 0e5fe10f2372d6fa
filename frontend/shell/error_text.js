// What an error line shows of a failed command's text: its first line, with
// a web page that a server or proxy answered in place of JSON reduced to
// the words a reader sees. The whole text stays available as it came.

// Markup that only a whole HTML document (or a fragment of one) carries.
const HTML_MARK = /<(?:!doctype\s+html|html[\s>]|head[\s>]|body[\s>]|title>|h[1-6][\s>]|center>|p[\s>]|div[\s>]|pre[\s>])/i;

// Tags after which a reader sees a new line: the end of a block, or a break.
const BLOCK_END = /<(?:\/(?:p|div|h[1-6]|title|li|tr|pre|center|table|ul|ol)|br|hr)\b[^>]*>/gi;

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

/** The text as a reader sees it: HTML reduced to its words, lines trimmed, empty lines dropped. */
export function plainText(text) {
  let t = String(text ?? '');
  if (HTML_MARK.test(t)) {
    t = t
      .replace(/\s+/g, ' ')
      .replace(/<!--.*?-->/g, ' ')
      .replace(/<(script|style)\b.*?<\/\1\s*>/gi, ' ')
      .replace(BLOCK_END, '\n')
      .replace(/<[^>]*>/g, ' ');
    t = decodeEntities(t);
  }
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
  const summary = plain.split('\n')[0] ?? '';
  return { summary, more: summary !== whole.trim() || summary.length > LONG_LINE };
}
