// Accent and theme pack of the page, kept as attributes of the body; a pack
// change runs a short wipe from the old colours to the new ones.
export const accents = ['default', 'azure', 'violet', 'mint', 'rose'];
export const themePacks = [
  'pride',
  'trans',
  'bi',
  'lesbian',
  'gay',
  'nonbinary',
  'pan',
  'ace',
  'halloween',
  'christmas',
];

/** How long the wipe classes stay after the last pack change. */
export const WIPE_MS = 680;

let wipeCounter = 0;

function computedOr(style, name) {
  const value = style.getPropertyValue(name).trim();
  return value === '' ? 'transparent' : value;
}

export function applyTheme(accent, pack, body = document.body) {
  const accentName = accent ? accent : 'default';
  const packName = themePacks.includes(pack) ? pack : '';
  const current = body.getAttribute('data-season') ?? '';
  const changed = current !== packName;
  if (changed) {
    const style = getComputedStyle(body);
    body.style.setProperty('--flag-stops-prev', computedOr(style, '--flag-stops'));
    body.style.setProperty('--accent-prev', computedOr(style, '--accent'));
    if (current) body.setAttribute('data-season-prev', current);
    else body.removeAttribute('data-season-prev');
    body.classList.add('theming-armed');
    body.setAttribute('data-wipe', body.getAttribute('data-wipe') === 'a' ? 'b' : 'a');
    // Render the armed state before the wipe starts.
    void body.offsetWidth;
    body.classList.add('theming');
  }
  body.setAttribute('data-accent', accentName);
  if (packName) body.setAttribute('data-season', packName);
  else body.removeAttribute('data-season');
  if (changed) {
    const mine = ++wipeCounter;
    setTimeout(() => {
      if (mine !== wipeCounter) return;
      body.classList.remove('theming', 'theming-armed');
      body.removeAttribute('data-season-prev');
      body.style.removeProperty('--flag-stops-prev');
      body.style.removeProperty('--accent-prev');
    }, WIPE_MS);
  }
}

export function applyThemeFromSettings(s) {
  applyTheme(s?.accent ?? 'default', s?.theme_pack ?? null);
}
