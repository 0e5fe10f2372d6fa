// The page's one polite live region: errors, loading and progress are read
// out by a screen reader without moving the focus. Frame draws the region;
// any screen hands it a sentence.
import { get, writable } from 'svelte/store';

export const announcement = writable('');

let pending = null;
let pendingText = null;

/** Has `text` read out. The same sentence twice in a row is read twice. */
export function announce(text) {
  const sentence = String(text ?? '').trim();
  if (sentence === '') return;
  announcement.set('');
  clearTimeout(pending);
  // A region that changes from empty to the text is read even when the text
  // is the one it held before.
  pendingText = sentence;
  pending = setTimeout(() => {
    pendingText = null;
    announcement.set(sentence);
  }, 30);
}

/** Takes `text` out of the region when it still holds it (its error has gone). */
export function withdraw(text) {
  const sentence = String(text ?? '').trim();
  if (sentence === '') return;
  if (pendingText === sentence) {
    clearTimeout(pending);
    pendingText = null;
  }
  if (get(announcement) === sentence) announcement.set('');
}
