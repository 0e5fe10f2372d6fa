import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { rewriteFontSheet, withRanges } from '../tools/font_faces.js';
import { iconTable, iconsUsed, subsetSheet } from '../tools/icon_subset.js';
import { rangeCovers } from '../shell/fonts_ready.js';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));
const read = (p) => readFileSync(here(p), 'utf8');
const faces = (css) => [...css.matchAll(/@font-face\s*{[^}]*}/g)].map((m) => m[0]);

describe("the text font's sheets", () => {
  // The subsets the page imports, each declared with the range of its own
  // characters: Latin text loads only the Latin faces.
  const imported = [...read('../theme/font.js').matchAll(/import '@fontsource\/inter\/([\w-]+\.css)'/g)].map(
    (m) => m[1],
  );

  it.each(imported)('%s takes only its own characters, as a blocking face', (name) => {
    const path = here(`../node_modules/@fontsource/inter/${name}`);
    const [face, ...more] = faces(rewriteFontSheet(readFileSync(path, 'utf8'), path));
    expect(more).toEqual([]);
    const range = face.match(/unicode-range:\s*([^;]+);/)?.[1];
    expect(range).toBeTruthy();
    expect(rangeCovers(range, 'A'.codePointAt(0))).toBe(name.startsWith('latin-') && !name.startsWith('latin-ext'));
    expect(face).toMatch(/font-display: block/);
  });

  it('refuses a face whose range it does not know', () => {
    const sheet = "@font-face { font-family: 'Inter'; src: url(./files/unknown.woff2) format('woff2'); }";
    expect(() => withRanges(sheet, new Map(), 'x.css')).toThrow(/x\.css: no unicode-range known for unknown\.woff2/);
  });
});

describe('the icon cut', () => {
  const sheet = read('../node_modules/@tabler/icons-webfont/dist/tabler-icons.css');
  const table = iconTable(sheet);

  it.each([
    ['a class in markup', '<i class="ti ti-player-play"></i>', ['player-play']],
    ['a class in a style rule', '.trail .ti-folders { color: red; }', ['folders']],
    [
      'classes in a conditional',
      "<i class=\"ti {d ? 'ti-folder dir-icon' : 'ti-file file-icon'}\"></i>",
      ['file', 'folder'],
    ],
    [
      'names beside a class built from a value',
      '{ icon: \'world\' }, { icon: "shield" } <i class="ti ti-{l.icon}">',
      ['shield', 'world'],
    ],
    ['names beside a class built in a template string', "const c = `ti ti-${name}`; pick('x')", ['x']],
    ['a plain string where no class is built', "const t = 'world';", []],
    ['words that only contain the prefix', 'a multi-line note, anti-x', []],
    ['names the set does not have', '<i class="ti ti-no-such-icon"></i>', []],
  ])('%s', (_, text, names) => expect(iconsUsed([text], table)).toEqual(names));

  it('keeps the face and the base rule, with only the named icons on the cut font', () => {
    const cut = subsetSheet(sheet, table, ['minus', 'x'], './tabler-icons.ttf');
    expect(faces(cut)).toEqual([expect.stringContaining('src: url("./tabler-icons.ttf") format("truetype");')]);
    expect(cut).toMatch(/\.ti {[^}]*font-family: "tabler-icons" !important;/);
    expect([...cut.matchAll(/\.ti-([a-z0-9-]+):before/g)].map((m) => m[1])).toEqual(['minus', 'x']);
    expect(cut).toContain(table.get('x').rule);
  });
});
