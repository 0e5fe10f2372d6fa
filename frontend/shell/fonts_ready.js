// The page stays unpainted (the window shows its background colour) until
// the faces that the title bar, the splash and the first screen draw with
// are loaded, so no text shows first in a fallback face and no window button
// without its icon. A face that never loads holds the page back no longer
// than the cap.

/** The faces every screen starts with: Inter's weights for Latin text and the icon font. */
export const FIRST_FACES = [
  '400 13px Inter', '500 13px Inter', '600 13px Inter', '700 13px Inter', '800 13px Inter', '900 13px Inter',
  '16px tabler-icons',
];

export const FONT_WAIT_CAP_MS = 1500;

/** Resolves once the first faces are loaded (or failed), or after `capMs`. */
export function firstFacesLoaded(fonts = globalThis.document?.fonts, capMs = FONT_WAIT_CAP_MS) {
  if (!fonts || typeof fonts.load !== 'function') return Promise.resolve();
  const loads = Promise.all(FIRST_FACES.map((face) => Promise.resolve().then(() => fonts.load(face)).catch(() => null)));
  let timer;
  const cap = new Promise((resolve) => { timer = setTimeout(resolve, capMs); });
  return Promise.race([loads, cap]).finally(() => clearTimeout(timer));
}

/** Hides the page until the first faces are there; answers when it shows. */
export function holdPaintForFonts(root = document.documentElement, fonts = document.fonts, capMs = FONT_WAIT_CAP_MS) {
  root.classList.add('fonts-pending');
  return firstFacesLoaded(fonts, capMs).then(() => {
    root.classList.remove('fonts-pending');
    globalThis.performance?.mark?.('fonts-shown');
  });
}
