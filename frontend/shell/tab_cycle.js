// Tab and Shift+Tab go round the page's own stops: past the last one the
// focus comes back to the first (and the other way), instead of leaving the
// page for a stop on the page body that shows nothing. An open dialog keeps
// its own cycle (modal_focus.js takes the key first and stops it).
import { isTab, tabStops } from './modal_focus.js';

function onKeyDown(event) {
  if (!isTab(event) || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  const stops = tabStops(document.body);
  if (stops.length === 0) return;
  const active = document.activeElement;
  const onPage = active instanceof Element && active !== document.body && document.body.contains(active);
  // Whether a stop comes after the focus (or before it, going back); a
  // focus on no element, or on one Tab does not stop at, counts by its place.
  const after = (stop) => onPage && (active.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  const before = (stop) => onPage && (active.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
  let next = null;
  if (event.shiftKey && !stops.some(before)) next = stops.at(-1);
  else if (!event.shiftKey && !stops.some(after)) next = stops[0];
  if (next) {
    event.preventDefault();
    next.focus();
  }
}

/** Keeps the Tab cycle on the page; the answer undoes it. */
export function keepTabCycle() {
  document.addEventListener('keydown', onKeyDown);
  return () => document.removeEventListener('keydown', onKeyDown);
}
