// Build-time rewrites of the text font's style sheets.
//
// The font package's one-subset sheets ("latin-400.css") declare their face
// without the unicode-range that its per-weight sheet ("400.css") gives the
// same file. Without it every subset of a weight claims every character: the
// engine takes the last declared (Greek) first for Latin text and falls back
// face by face, loading all of them before the text shows. Each face here
// gets the range its weight's sheet declares for the same file.
import { readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';

const FACE = /@font-face\s*{[^}]*}/g;

/** Blocking faces: a face still loading draws nothing rather than a fallback first. */
export function blockingDisplay(css) {
  return css.replace(/font-display:\s*swap/g, 'font-display: block');
}

const fileOf = (face) =>
  face
    .match(/url\(\s*['"]?([^'")]+\.woff2)/)?.[1]
    ?.split('/')
    .pop();
const rangeOf = (face) => face.match(/unicode-range:\s*([^;}]+)/)?.[1]?.trim();

/** The unicode-range of every face file in a per-weight sheet's text. */
export function rangesByFile(css) {
  const ranges = new Map();
  for (const [face] of css.matchAll(FACE)) {
    const file = fileOf(face),
      range = rangeOf(face);
    if (file && range) ranges.set(file, range);
  }
  return ranges;
}

/**
 * A one-subset sheet's text with each face's range added, taken from
 * `ranges` (file name -> range); throws for a face whose file has none.
 */
export function withRanges(css, ranges, sheetName = 'sheet') {
  return css.replace(FACE, (face) => {
    if (rangeOf(face)) return face;
    const file = fileOf(face);
    const range = file && ranges.get(file);
    if (!range) throw new Error(`${sheetName}: no unicode-range known for ${file ?? 'a face without a woff2 file'}`);
    return face.replace(/}$/, `  unicode-range: ${range};\n}`);
  });
}

/** The per-weight sheet beside a one-subset sheet: "latin-ext-400-italic.css" -> "400-italic.css". */
export function weightSheetOf(path) {
  const weight = basename(path).match(/-(\d{3}(?:-italic)?\.css)$/)?.[1];
  return weight ? join(dirname(path), weight) : null;
}

/** The rewrite of one of the font package's sheets, read from `path`. */
export function rewriteFontSheet(css, path) {
  const weightSheet = weightSheetOf(path);
  const ranged = weightSheet ? withRanges(css, rangesByFile(readFileSync(weightSheet, 'utf8')), basename(path)) : css;
  return blockingDisplay(ranged);
}
