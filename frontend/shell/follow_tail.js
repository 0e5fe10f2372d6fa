// A log that follows its tail: each new line scrolls the box to its end
// while the reader is at the end; once they scroll up it stays where they
// put it, and scrolling back to the end follows again. The box opens at its
// end (a kept log shown again).

// How far from the end (in pixels) still counts as at the end.
const SLACK = 8;

/** Svelte action for a scrolling log box. */
export function followTail(box) {
  let following = true;
  // Where this box last put the scroll. Its own scroll's event comes later,
  // when more lines may have made the box longer: only a move up from here
  // is the reader's, and only the reader stops the following.
  let placed = 0;
  const toEnd = () => {
    box.scrollTop = box.scrollHeight;
    placed = box.scrollTop;
  };
  const onScroll = () => {
    if (box.scrollHeight - box.scrollTop - box.clientHeight <= SLACK) following = true;
    else if (box.scrollTop < placed - SLACK) following = false;
  };
  // Called once for all the lines of a step, however many arrived in it.
  const observer = new MutationObserver(() => {
    if (following) toEnd();
  });
  observer.observe(box, { childList: true, subtree: true, characterData: true });
  box.addEventListener('scroll', onScroll, { passive: true });
  toEnd();
  return {
    destroy() {
      observer.disconnect();
      box.removeEventListener('scroll', onScroll);
    },
  };
}
