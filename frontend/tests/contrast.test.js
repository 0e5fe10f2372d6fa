// The dimmest text colour stays readable (WCAG AA, 4.5:1 for small text) on
// every ground it is drawn on: the palette's surfaces and, with a theme
// pack, the page and sidebar under the pack's washed stripes.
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
  const stops = p['--flag-stops'] ? [...p['--flag-stops'].matchAll(/(#[0-9a-f]{3,6}|purple)\b/gi)].map((m) => m[1]) : [];
  for (const stop of stops) {
    const top = rgb(named[stop] ?? stop);
    out.push({ name: `page under ${stop}`, colour: over(rgb(p['--bg']), top, WASH.main) });
    out.push({ name: `sidebar under ${stop}`, colour: over(rgb(p['--bg-panel']), top, WASH.side) });
  }
  return out;
}

const PACKS = [null, 'pride', 'trans', 'bi', 'gay', 'lesbian', 'nonbinary', 'pan', 'ace', 'halloween', 'christmas'];

describe('--text-3 contrast', () => {
  it.each(PACKS)('pack %s: at least 4.5:1 on every ground', (pack) => {
    const p = palette(pack);
    const text = rgb(p['--text-3']);
    const weak = grounds(p)
      .map((g) => ({ ground: g.name, ratio: Math.round(ratio(text, g.colour) * 100) / 100 }))
      .filter((g) => g.ratio < 4.5);
    expect(weak).toEqual([]);
  });

  it('stays dimmer than the secondary text without a pack', () => {
    const p = palette(null);
    expect(luminance(rgb(p['--text-3']))).toBeLessThan(luminance(rgb(p['--text-2'])));
  });
});
