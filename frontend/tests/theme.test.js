import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, applyThemeFromSettings, WIPE_MS } from '../theme/theme.js';

const body = () => document.body;
const wiping = () => body().classList.contains('theming') || body().classList.contains('theming-armed');

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  applyTheme('default', null);
  vi.advanceTimersByTime(WIPE_MS);
  vi.useRealTimers();
  body().removeAttribute('data-wipe');
  body().removeAttribute('data-accent');
});

describe('applyTheme', () => {
  it('null settings give the default accent, no pack and no wipe', () => {
    applyThemeFromSettings({ accent: null, theme_pack: null });
    expect(body().getAttribute('data-accent')).toBe('default');
    expect(body().hasAttribute('data-season')).toBe(false);
    expect(wiping()).toBe(false);
  });

  it('a pack change arms a wipe that ends 680 ms after the last change', () => {
    applyTheme('rose', 'pride');
    expect(body().getAttribute('data-season')).toBe('pride');
    expect(body().getAttribute('data-accent')).toBe('rose');
    expect(body().classList.contains('theming')).toBe(true);
    expect(body().classList.contains('theming-armed')).toBe(true);
    expect(body().hasAttribute('data-season-prev')).toBe(false);
    expect(body().style.getPropertyValue('--accent-prev')).not.toBe('');
    const firstWipe = body().getAttribute('data-wipe');

    vi.advanceTimersByTime(300);
    applyTheme('rose', 'halloween');
    expect(body().getAttribute('data-season-prev')).toBe('pride');
    expect(body().getAttribute('data-wipe')).not.toBe(firstWipe);

    vi.advanceTimersByTime(WIPE_MS - 1);
    expect(wiping()).toBe(true); // the first timer found a newer change
    vi.advanceTimersByTime(1);
    expect(wiping()).toBe(false);
    expect(body().hasAttribute('data-season-prev')).toBe(false);
    expect(body().style.getPropertyValue('--flag-stops-prev')).toBe('');
    expect(body().style.getPropertyValue('--accent-prev')).toBe('');
  });

  it('an accent change alone runs no wipe', () => {
    applyTheme('azure', 'trans');
    vi.advanceTimersByTime(WIPE_MS);
    applyTheme('mint', 'trans');
    expect(body().getAttribute('data-accent')).toBe('mint');
    expect(wiping()).toBe(false);
  });

  it('a pack outside the known names is no pack; an empty accent is "default"', () => {
    applyTheme('', 'autumn');
    expect(body().getAttribute('data-accent')).toBe('default');
    expect(body().hasAttribute('data-season')).toBe(false);
    expect(wiping()).toBe(false);
  });
});
