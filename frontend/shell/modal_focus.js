// A dialog holds the keyboard while it is open: put on its backdrop, this
// makes everything outside the backdrop inert (no focus, no clicks, no
// Enter on a link behind it), moves the focus into the dialog, keeps Tab and
// Shift-Tab inside it, closes it on Escape and gives the focus back to what
// opened it when it goes.
//
//   <div class="overlay" use:modalFocus={{ onescape: close }}>
//
// The first focus goes to the element marked data-autofocus, else to the
// first field of the dialog, else to its last action, else to the dialog.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function shown(element) {
  return !element.closest('[hidden], [inert]') && element.getClientRects().length > 0;
}

/** The elements of `root` that Tab reaches, in document order. */
export function tabStops(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter(shown);
}

// WebKitGTK names Shift+Tab "Unidentified" (the X key is ISO_Left_Tab);
// the physical key still says Tab.
export function isTab(event) {
  return event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
}

function firstFocus(root) {
  const marked = root.querySelector('[data-autofocus]');
  if (marked && shown(marked)) return marked;
  const field = [...root.querySelectorAll('input, select, textarea')].find((e) => !e.disabled && shown(e));
  if (field) return field;
  const actions = root.querySelector('.modal-foot');
  const last = actions ? tabStops(actions).at(-1) : null;
  return last ?? root.querySelector('[role="dialog"]') ?? root;
}

// Every element beside the path from the body to `node` becomes inert; the
// answer undoes it for the elements this call changed.
function isolate(node) {
  const changed = [];
  for (let at = node; at && at !== document.body && at.parentElement; at = at.parentElement) {
    for (const sibling of at.parentElement.children) {
      if (sibling === at || sibling.inert || sibling.tagName === 'SCRIPT') continue;
      sibling.inert = true;
      changed.push(sibling);
    }
  }
  return () => {
    for (const element of changed) element.inert = false;
  };
}

// The element that had the focus last, so a dialog opened while nothing
// had it (after a native file dialog, or an answer awaited) still gives it
// back to what opened it.
let lastFocused = null;
if (typeof document !== 'undefined')
  document.addEventListener(
    'focusin',
    (event) => {
      if (event.target instanceof HTMLElement && event.target !== document.body) lastFocused = event.target;
    },
    true,
  );

export function modalFocus(node, options = {}) {
  let onescape = options.onescape;
  const active = document.activeElement;
  const opener = active && active !== document.body ? active : lastFocused;
  const release = isolate(node);
  const dialog = node.querySelector('[role="dialog"]') ?? node;
  if (!dialog.hasAttribute('tabindex')) dialog.setAttribute('tabindex', '-1');

  function onKeyDown(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onescape?.();
      return;
    }
    if (!isTab(event)) return;
    const stops = tabStops(dialog);
    if (stops.length === 0) {
      event.preventDefault();
      dialog.focus();
      return;
    }
    const at = stops.indexOf(document.activeElement);
    let next = null;
    if (event.shiftKey && at <= 0) next = stops.at(-1);
    else if (!event.shiftKey && (at === -1 || at === stops.length - 1)) next = stops[0];
    if (next) {
      event.preventDefault();
      next.focus();
    }
  }
  // A focus that still finds its way out (a click on the backdrop, a script)
  // comes back into the dialog.
  function onFocusIn(event) {
    if (!node.contains(event.target)) firstFocus(node).focus();
  }

  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('focusin', onFocusIn, true);
  firstFocus(node).focus();

  return {
    update(next = {}) {
      onescape = next.onescape;
    },
    destroy() {
      document.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('focusin', onFocusIn, true);
      release();
      // Given back after the dialog has left the page.
      queueMicrotask(() => {
        if (opener instanceof HTMLElement && opener.isConnected && !opener.closest('[inert]')) opener.focus();
      });
    },
  };
}
