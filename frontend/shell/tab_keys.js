// The keyboard of a tab list (role="tablist" holding role="tab" buttons):
// the arrows move to the previous or next tab and choose it, Home and End
// to the first and last; only the chosen tab is a Tab stop.
//
//   <div role="tablist" use:tabKeys>

const MOVES = {
  ArrowRight: (at, n) => (at + 1) % n,
  ArrowDown: (at, n) => (at + 1) % n,
  ArrowLeft: (at, n) => (at - 1 + n) % n,
  ArrowUp: (at, n) => (at - 1 + n) % n,
  Home: () => 0,
  End: (at, n) => n - 1,
};

export function tabKeys(node) {
  function onKeyDown(event) {
    const move = MOVES[event.key];
    if (!move || event.altKey || event.ctrlKey || event.metaKey) return;
    const tabs = [...node.querySelectorAll('[role="tab"]:not([disabled])')];
    const at = tabs.indexOf(document.activeElement);
    if (at < 0 || tabs.length === 0) return;
    event.preventDefault();
    // In right-to-left text the arrows point the other way.
    const rtl = getComputedStyle(node).direction === 'rtl';
    const key =
      rtl && event.key === 'ArrowRight' ? 'ArrowLeft' : rtl && event.key === 'ArrowLeft' ? 'ArrowRight' : event.key;
    const next = tabs[MOVES[key](at, tabs.length)];
    next.focus();
    next.click();
  }
  node.addEventListener('keydown', onKeyDown);
  return {
    destroy() {
      node.removeEventListener('keydown', onKeyDown);
    },
  };
}
