// A log that follows its tail: each new line scrolls the box to its end
// while the reader is at the end; once they scroll up it stays where they
// put it, and scrolling back to the end follows again. The box opens at its
// end (a kept log shown again).

// How far from the end (in pixels) still counts as at the end.
const SLACK = 8;

/** Svelte action for a scrolling log box. */
export function followTail(box) {
  let following = true;
  const onScroll = () => {
    following = box.scrollHeight - box.scrollTop - box.clientHeight <= SLACK;
  };
  // Called once for all the lines of a step, however many arrived in it.
  const observer = new MutationObserver(() => {
    if (following) box.scrollTop = box.scrollHeight;
  });
  observer.observe(box, { childList: true, subtree: true, characterData: true });
  box.addEventListener('scroll', onScroll, { passive: true });
  box.scrollTop = box.scrollHeight;
  return {
    destroy() {
      observer.disconnect();
      box.removeEventListener('scroll', onScroll);
    },
  };
}
