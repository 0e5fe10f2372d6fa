// The page's one polite live region: errors, loading and progress are read
// out by a screen reader without moving the focus. Frame draws the region;
// any screen hands it a sentence.
import { writable } from 'svelte/store';

export const announcement = writable('');

let pending = null;

/** Has `text` read out. The same sentence twice in a row is read twice. */
export function announce(text) {
  const sentence = String(text ?? '').trim();
  if (sentence === '') return;
  announcement.set('');
  clearTimeout(pending);
  // A region that changes from empty to the text is read even when the text
  // is the one it held before.
  pending = setTimeout(() => announcement.set(sentence), 30);
}
