// Text stays readable on every ground it is drawn on, in every theme pack the
// style sheet has: the palette's surfaces and, with a pack, the page and
// sidebar under the pack's washed stripes. Two levels: the secondary text at
// 7:1 (WCAG AAA), the dimmest text at 4.5:1 (AA) and visibly dimmer; the
// error red and every accent drawn as text at 4.5:1, on their badges too.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const themeDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'theme');
const css = (name) => readFileSync(path.join(themeDir, name), 'utf8');
const tokens = css('tokens.css');
const packs = css('packs.css');

// The declarations of every rule for one selector, later rules winning.
function declarations(text, selector) {
  const out = {};
  const escaped = selector.replace(/[[\]"().*]/g, '\\$&');
  for (const block of text.matchAll(new RegExp(`${escaped}\\s*\\{([^}]*)\\}`, 'g')))
    for (const [, name, value] of block[1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) out[name] = value.trim();
  return out;
}

const rgb = (hex) => {
  let h = hex.replace('#', '');
  if (h.length === 3) h = [...h].map((c) => c + c).join('');
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
};
const luminance = (c) => {
  const [r, g, b] = c.map((v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const ratio = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};
const over = (ground, top, alpha) => ground.map((g, i) => Math.round(g * (1 - alpha) + top[i] * alpha));
const named = { purple: '#800080' };

// Opacity of a pack's stripes over the main area and over the sidebar.
const WASH = { main: 0.1, side: 0.14 };
const SURFACES = ['--bg', '--bg-panel', '--bg-card', '--bg-card-hi', '--bg-inset'];

function palette(pack) {
  const root = declarations(tokens, ':root');
  return pack ? { ...root, ...declarations(packs, `body[data-season="${pack}"]`) } : root;
}

function grounds(p) {
  const out = SURFACES.map((name) => ({ name, colour: rgb(p[name]) }));
  const stops = p['--flag-stops']
    ? [...p['--flag-stops'].matchAll(/(#[0-9a-f]{3,6}|purple)\b/gi)].map((m) => m[1])
    : [];
  for (const stop of stops) {
    const top = rgb(named[stop] ?? stop);
    out.push({ name: `page under ${stop}`, colour: over(rgb(p['--bg']), top, WASH.main) });
    out.push({ name: `sidebar under ${stop}`, colour: over(rgb(p['--bg-panel']), top, WASH.side) });
  }
  return out;
}

// Every pack the style sheet names, and the page without one.
const PACKS = [null, ...new Set([...packs.matchAll(/body\[data-season="([\w-]+)"\]/g)].map((m) => m[1]))];
const ACCENTS = [...packs.matchAll(/body\[data-accent="([\w-]+)"\]/g)].map((m) => m[1]);

// A ratio is compared as it is: 4.499 is below 4.5, though it rounds to it.
function weakOn(text, list, least) {
  return list.map((g) => ({ ground: g.name, ratio: ratio(text, g.colour) })).filter((g) => g.ratio < least);
}
const percent = (value) => parseFloat(value) / 100;
// The accent as text: the accent mixed towards white by the lift.
const accentText = (accent, p) => over(rgb(accent), [255, 255, 255], percent(p['--accent-lift']));
const alphaOf = (hex) => parseInt(hex.replace('#', '').slice(6, 8), 16) / 255;

describe('text contrast', () => {
  it('reads every pack of the style sheet', () => {
    expect(PACKS.length).toBe(11);
    expect(ACCENTS).toEqual(['default', 'azure', 'violet', 'mint', 'rose']);
  });

  it.each(PACKS)('pack %s: secondary text 7:1, dimmest text 4.5:1 and dimmer', (pack) => {
    const p = palette(pack);
    const g = grounds(p);
    expect(weakOn(rgb(p['--text-2']), g, 7)).toEqual([]);
    expect(weakOn(rgb(p['--text-3']), g, 4.5)).toEqual([]);
    // The two levels stay apart where most text sits.
    const card = rgb(p['--bg-card']);
    expect(ratio(rgb(p['--text-2']), card) / ratio(rgb(p['--text-3']), card)).toBeGreaterThan(1.3);
  });

  it.each(PACKS)('pack %s: error red and the accents as text 4.5:1', (pack) => {
    const p = palette(pack);
    const g = grounds(p);
    const card = rgb(p['--bg-card']);
    const red = rgb(p['--red']);
    expect(
      weakOn(red, [...g, { name: 'off badge', colour: over(card, rgb('#e5484d'), alphaOf('#e5484d1a')) }], 4.5),
    ).toEqual([]);
    // The accent rules win over the pack's own accent; the pack's shows for
    // an accent name no rule knows.
    const accents = [...ACCENTS.map((name) => declarations(packs, `body[data-accent="${name}"]`)), p];
    for (const a of accents) {
      const badge = { name: 'badge', colour: over(card, rgb(a['--accent']), alphaOf(a['--accent-dim'])) };
      expect(weakOn(accentText(a['--accent'], p), [...g, badge], 4.5), a['--accent']).toEqual([]);
    }
  });
});
describe('--text-3 contrast', () => {
  it.each(PACKS)('pack %s: at least 4.5:1 on every ground', (pack) => {
    const p = palette(pack);
    const text = rgb(p['--text-3']);
    expect(weakOn(text, grounds(p), 4.5)).toEqual([]);
  });

  it('stays dimmer than the secondary text without a pack', () => {
    const p = palette(null);
    expect(luminance(rgb(p['--text-3']))).toBeLessThan(luminance(rgb(p['--text-2'])));
  });
});
