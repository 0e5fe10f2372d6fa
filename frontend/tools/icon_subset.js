// The icon font, cut at build time to the icons the page draws.
//
// The icon set's style sheet names about 5,900 icons (a 280 KB sheet and an
// 800 KB font); the page draws a few dozen. The build reads which ones from
// the page's sources and serves a sheet with only their rules over a font
// with only their glyphs: the same font, cut by code point, so every icon
// draws exactly as before.
//
// An icon is used where a source names its class ("ti-x"). A source that
// builds the class from a value ("ti-{link.icon}") names its icons as plain
// string literals ('world'): in such a file every string literal that is an
// icon's name counts as used.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const ICON_RULE = /\.ti-([a-z0-9-]+):before\s*{\s*content:\s*"\\([0-9a-fA-F]+)";?\s*}\s*/g;
const CLASS_NAME = /(?<![\w-])ti-([a-z0-9]+(?:-[a-z0-9]+)*)/g;
const BUILT_CLASS = /(?<![\w-])ti-\$?{/;
const STRING_LITERAL = /(['"`])([a-z0-9]+(?:-[a-z0-9]+)*)\1/g;

/** Every icon of the set's style sheet: name -> { code (hex), rule (its text) }. */
export function iconTable(css) {
  const table = new Map();
  for (const m of css.matchAll(ICON_RULE)) table.set(m[1], { code: m[2].toLowerCase(), rule: m[0].trim() });
  return table;
}

/** The names of the icons that `sources` (texts) use, sorted. */
export function iconsUsed(sources, table) {
  const used = new Set();
  for (const text of sources) {
    for (const m of text.matchAll(CLASS_NAME)) if (table.has(m[1])) used.add(m[1]);
    if (BUILT_CLASS.test(text)) {
      for (const m of text.matchAll(STRING_LITERAL)) if (table.has(m[2])) used.add(m[2]);
    }
  }
  return [...used].sort();
}

/**
 * The set's style sheet with only the rules of `names`, its face's source
 * replaced by `fontUrl` (a TrueType file).
 */
export function subsetSheet(css, table, names, fontUrl) {
  const first = css.search(ICON_RULE);
  const head = (first < 0 ? css : css.slice(0, first)).replace(
    /src:[^;]+;/,
    `src: url("${fontUrl}") format("truetype");`,
  );
  return `${head.trimEnd()}\n\n${names.map((n) => table.get(n).rule).join('\n\n')}\n`;
}

const SOURCE_FILE = /\.(svelte|js|css|html)$/;
const SKIPPED = new Set(['node_modules', 'dist', 'tests', 'tools']);

/** The texts of the page's own sources under `root`. */
export function pageSources(root) {
  const texts = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.name.startsWith('.') || SKIPPED.has(entry.name)) continue;
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (SOURCE_FILE.test(entry.name) && entry.name !== 'vite.config.js') texts.push(readFileSync(path, 'utf8'));
    }
  };
  walk(root);
  return texts;
}

/**
 * Writes the cut sheet and font for the page under `root` into a folder of
 * `cacheDir` named for the cut (made once per set of icons); answers the
 * sheet's path and the icons' names.
 */
export function buildIconSubset({ root, sheet, font, cacheDir, subsetter = 'pyftsubset' }) {
  const css = readFileSync(sheet, 'utf8');
  const table = iconTable(css);
  const names = iconsUsed(pageSources(root), table);
  const codes = names.map((n) => table.get(n).code);
  const key = createHash('sha256').update(readFileSync(font)).update(css).update(codes.join(',')).digest('hex');
  const dir = join(cacheDir, key.slice(0, 16));
  const cutSheet = join(dir, 'tabler-icons.css');
  if (!existsSync(cutSheet)) {
    mkdirSync(dir, { recursive: true });
    const cutFont = join(dir, 'tabler-icons.ttf');
    execFileSync(
      subsetter,
      [font, `--unicodes=${codes.map((c) => `U+${c}`).join(',') || 'U+20'}`, `--output-file=${cutFont}`],
      { stdio: ['ignore', 'ignore', 'inherit'] },
    );
    // Written last and by rename: a folder with the sheet is complete.
    writeFileSync(`${cutSheet}.part`, subsetSheet(css, table, names, './tabler-icons.ttf'));
    renameSync(`${cutSheet}.part`, cutSheet);
  }
  return { sheet: cutSheet, names };
}
