// The page stays unpainted (the window shows its background colour) until
// the faces that the title bar, the splash and the first screen draw with
// are loaded, so no text shows first in a fallback face and no window button
// without its icon. A face that never loads holds the page back no longer
// than the cap.
//
// The script can run before the style sheet is parsed: then the document
// knows no face yet, and asking it to load a font by name finds nothing and
// answers at once. So the wait first lets every style sheet of the document
// arrive, then loads the faces it declares by family and weight.

/** The faces every screen starts with: Inter's weights for Latin text and the icon font. */
export const FIRST_FACES = [
  ...[400, 500, 600, 700, 800, 900].map((weight) => ({ family: 'Inter', weight })),
  { family: 'tabler-icons', weight: 400 },
];

export const FONT_WAIT_CAP_MS = 1500;

// A character the first screen draws in every wanted family: a face whose
// range leaves it out (Inter's Cyrillic, Greek and Latin Extended files)
// loads only when a text needs it.
const SAMPLE = 'A';
const SAMPLE_CODE_POINT = SAMPLE.codePointAt(0);

const KEYWORD_WEIGHTS = { normal: 400, bold: 700 };

/** A FontFace's weight descriptor ("400", "bold", "100 900") as [low, high]. */
export function weightRange(descriptor) {
  const parts = String(descriptor ?? 'normal')
    .trim()
    .split(/\s+/)
    .map((w) => KEYWORD_WEIGHTS[w] ?? Number(w));
  if (parts.some((w) => !Number.isFinite(w))) return [400, 400];
  return [parts[0], parts[parts.length - 1]];
}

/** Whether a unicode-range descriptor ("U+0000-00FF, U+4??") takes `codePoint`. */
export function rangeCovers(descriptor, codePoint) {
  if (!descriptor) return true;
  return String(descriptor)
    .split(',')
    .some((item) => {
      const text = item.trim().replace(/^u\+/i, '');
      if (!text) return false;
      const [from, to] = text.includes('-') ? text.split('-') : [text.replace(/\?/g, '0'), text.replace(/\?/g, 'F')];
      const low = parseInt(from, 16),
        high = parseInt(to, 16);
      return codePoint >= low && codePoint <= high;
    });
}

function weightCovers(descriptor, weight) {
  const [low, high] = weightRange(descriptor);
  return weight >= low && weight <= high;
}

const bareFamily = (family) => String(family).replace(/^["']|["']$/g, '');

/** The declared faces that draw the first screen's text in `wanted`. */
export function firstScreenFaces(fonts, wanted = FIRST_FACES) {
  const declared = typeof fonts?.[Symbol.iterator] === 'function' ? [...fonts] : [];
  return declared.filter(
    (face) =>
      rangeCovers(face.unicodeRange, SAMPLE_CODE_POINT) &&
      wanted.some((w) => bareFamily(face.family) === w.family && weightCovers(face.weight, w.weight)),
  );
}

/**
 * Resolves once every style sheet the document links to has loaded or failed.
 * (A sheet that failed before this is called holds the wait to its cap.)
 */
export function styleSheetsArrived(doc = globalThis.document) {
  if (!doc?.querySelectorAll) return Promise.resolve();
  if (doc.readyState === 'loading') {
    return new Promise((resolve) => doc.addEventListener('DOMContentLoaded', resolve, { once: true })).then(() =>
      styleSheetsArrived(doc),
    );
  }
  return Promise.all(
    [...doc.querySelectorAll('link[rel~="stylesheet"]')].map((link) =>
      link.sheet
        ? null
        : new Promise((resolve) => {
            link.addEventListener('load', resolve, { once: true });
            link.addEventListener('error', resolve, { once: true });
          }),
    ),
  );
}

/**
 * Resolves once the style sheets are in and the first faces are loaded (or
 * failed) and every promise of `alsoFor` has settled, or after `capMs`,
 * whichever comes first.
 */
export function firstFacesLoaded({
  doc = globalThis.document,
  fonts = doc?.fonts,
  capMs = FONT_WAIT_CAP_MS,
  alsoFor = [],
} = {}) {
  const others = Promise.all(alsoFor.map((p) => Promise.resolve(p).catch(() => null)));
  if (!fonts) return others;
  const faces = styleSheetsArrived(doc).then(() => {
    // Reading a computed style applies the sheets, which declares their faces.
    doc?.defaultView?.getComputedStyle?.(doc.documentElement)?.getPropertyValue('font-family');
    const faces = firstScreenFaces(fonts);
    // A wanted face the document does not list is asked for by name.
    const unlisted = FIRST_FACES.filter(
      (w) => !faces.some((face) => bareFamily(face.family) === w.family && weightCovers(face.weight, w.weight)),
    );
    return Promise.all(
      [
        ...faces.map((face) => Promise.resolve().then(() => face.load())),
        ...unlisted.map((w) => Promise.resolve().then(() => fonts.load(`${w.weight} 16px "${w.family}"`, SAMPLE))),
      ].map((load) => load.catch(() => null)),
    );
  });
  let timer;
  const cap = new Promise((resolve) => {
    timer = setTimeout(resolve, capMs);
  });
  return Promise.race([Promise.all([faces, others]), cap]).finally(() => clearTimeout(timer));
}

/**
 * Hides the page until the first faces are there and `alsoFor` has settled
 * (what the first screen shown depends on), under the one cap; answers when
 * it shows.
 */
export function holdPaintForFonts({
  doc = globalThis.document,
  root = doc.documentElement,
  fonts = doc.fonts,
  capMs = FONT_WAIT_CAP_MS,
  alsoFor = [],
} = {}) {
  root.classList.add('fonts-pending');
  return firstFacesLoaded({ doc, fonts, capMs, alsoFor }).then(() => {
    root.classList.remove('fonts-pending');
    globalThis.performance?.mark?.('fonts-shown');
  });
}
