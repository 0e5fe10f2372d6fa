// A name's tooltip only where the name is cut: a tooltip that repeats a
// text shown whole only hides what lies below it (the next row, a
// control). Looked at as the pointer comes onto the element, so the
// window's own width and the name's current text decide.

/** Whether `node`'s text is cut: it overflows its box across or down. */
export function isCut(node) {
  return node.scrollWidth > node.clientWidth + 1 || node.scrollHeight > node.clientHeight + 1;
}

/**
 * Svelte action: `use:cutTitle={text}` sets `title` to `text` while the
 * element's text is cut, and takes it away while it is shown whole.
 * @param {HTMLElement} node
 * @param {string} text
 */
export function cutTitle(node, text) {
  let full = text;
  const look = () => {
    if (full && isCut(node)) node.title = full;
    else node.removeAttribute('title');
  };
  node.addEventListener('pointerenter', look);
  return {
    update(next) {
      full = next;
      if (node.hasAttribute('title')) look();
    },
    destroy() {
      node.removeEventListener('pointerenter', look);
    },
  };
}
