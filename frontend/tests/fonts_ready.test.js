import { afterEach, describe, expect, it, vi } from 'vitest';
import { holdPaintForFonts, rangeCovers, weightRange } from '../shell/fonts_ready.js';

// A face the way a style sheet declares it; `load()` answers when the test
// says so.
class Face {
  constructor(family, weight, unicodeRange = 'U+0-10FFFF') {
    Object.assign(this, { family, weight, unicodeRange, loads: 0 });
    this.loaded = new Promise((resolve) => {
      this.finish = resolve;
    });
  }
  load() {
    this.loads += 1;
    return this.broken ? Promise.reject(new Error('bad font')) : this.loaded;
  }
}

// The document's font set before its style sheet is parsed: empty, and a load
// by name that matches no face answers at once, as a browser's does.
class Fonts {
  constructor() {
    this.faces = [];
    this.byName = [];
  }
  [Symbol.iterator]() {
    return this.faces[Symbol.iterator]();
  }
  load(font) {
    this.byName.push(font);
    return Promise.resolve([]);
  }
}

class Sheet extends EventTarget {
  sheet = null;
  arrive(fonts, faces) {
    fonts.faces.push(...faces);
    this.sheet = {};
    this.dispatchEvent(new Event('load'));
  }
}

function page(sheets = [new Sheet()]) {
  const root = document.createElement('html');
  const doc = { readyState: 'interactive', documentElement: root, querySelectorAll: () => sheets };
  return { doc, root, sheets, fonts: new Fonts() };
}

const latin = (w) => new Face('Inter', String(w), 'U+0000-00FF, U+0131, U+0152-0153, U+2000-206F');
const firstFaces = () => [...[400, 500, 600, 700, 800, 900].map(latin), new Face('"tabler-icons"', 'normal', '')];
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.useRealTimers());

describe('the paint wait', () => {
  it('stays closed when the script runs before the style sheet: it waits for the sheet, then its faces', async () => {
    const { doc, root, sheets, fonts } = page();
    let shown = false;
    holdPaintForFonts({ doc, root, fonts, capMs: 60_000 }).then(() => {
      shown = true;
    });
    await settle();
    expect(root.classList.contains('fonts-pending')).toBe(true);
    expect(shown).toBe(false);

    const faces = firstFaces();
    const others = [new Face('Inter', '400', 'U+0301, U+0400-045F'), new Face('Inter', '700', 'U+0370-03FF')];
    sheets[0].arrive(fonts, [...faces, ...others]);
    await settle();
    expect(shown).toBe(false);
    expect(faces.map((f) => f.loads)).toEqual(faces.map(() => 1));
    // Faces for scripts the first screen does not draw load when a text needs them.
    expect(others.map((f) => f.loads)).toEqual([0, 0]);
    expect(fonts.byName).toEqual([]);

    faces.slice(0, -1).forEach((f) => f.finish());
    await settle();
    expect(shown).toBe(false);
    faces.at(-1).finish();
    await settle();
    expect(shown).toBe(true);
    expect(root.classList.contains('fonts-pending')).toBe(false);
  });

  it('shows the page at the cap when the sheet never arrives', async () => {
    vi.useFakeTimers();
    const { doc, root, fonts } = page();
    const shown = holdPaintForFonts({ doc, root, fonts, capMs: 1500 });
    await vi.advanceTimersByTimeAsync(1499);
    expect(root.classList.contains('fonts-pending')).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await shown;
    expect(root.classList.contains('fonts-pending')).toBe(false);
  });

  it('a failed face or sheet does not hold the page; a face the sheets lack is asked for by name', async () => {
    const { doc, root, sheets, fonts } = page([new Sheet(), new Sheet()]);
    const faces = firstFaces().slice(1);
    faces.forEach((f) => {
      f.broken = true;
    });
    const shown = holdPaintForFonts({ doc, root, fonts, capMs: 60_000 });
    sheets[0].arrive(fonts, faces);
    sheets[1].dispatchEvent(new Event('error'));
    await shown;
    expect(root.classList.contains('fonts-pending')).toBe(false);
    expect(fonts.byName).toEqual(['400 16px "Inter"']);
  });

  it('waits for what the first screen depends on as well, a failure included, under the same cap', async () => {
    vi.useFakeTimers();
    const sheet = new Sheet();
    const { doc, root, fonts } = page([sheet]);
    const faces = firstFaces();
    sheet.arrive(fonts, faces);
    faces.forEach((f) => f.finish());
    let endCheck;
    const check = new Promise((resolve, reject) => (endCheck = reject));
    holdPaintForFonts({ doc, root, fonts, capMs: 1500, alsoFor: [check] });
    await vi.advanceTimersByTimeAsync(100);
    expect(root.classList.contains('fonts-pending')).toBe(true);
    endCheck(new Error('keyring locked'));
    await vi.advanceTimersByTimeAsync(0);
    expect(root.classList.contains('fonts-pending')).toBe(false);

    const never = page([sheet]);
    holdPaintForFonts({ ...never, fonts, capMs: 1500, alsoFor: [new Promise(() => {})] });
    await vi.advanceTimersByTimeAsync(1499);
    expect(never.root.classList.contains('fonts-pending')).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(never.root.classList.contains('fonts-pending')).toBe(false);
  });

  it('goes on at once for sheets already in', async () => {
    const sheet = new Sheet();
    const { doc, root, fonts } = page([sheet]);
    const faces = firstFaces();
    sheet.arrive(fonts, faces);
    faces.forEach((f) => f.finish());
    await holdPaintForFonts({ doc, root, fonts, capMs: 60_000 });
    expect(faces.every((f) => f.loads === 1)).toBe(true);
  });
});

describe('face descriptors', () => {
  it.each([
    ['400', [400, 400]],
    ['normal', [400, 400]],
    ['bold', [700, 700]],
    ['100 900', [100, 900]],
    [undefined, [400, 400]],
  ])('weight %s is %j', (text, range) => expect(weightRange(text)).toEqual(range));

  it.each([
    ['U+0000-00FF, U+0131', 0x41, true],
    ['U+0400-045F, U+0490-0491', 0x41, false],
    ['U+4??', 0x4a1, true],
    ['U+4??', 0x500, false],
    ['', 0x41, true],
    ['u+41', 0x41, true],
  ])('range %s takes %i: %s', (text, code, covers) => expect(rangeCovers(text, code)).toBe(covers));
});
