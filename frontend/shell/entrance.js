// The main area's entrance: the screens a user goes to come in with the
// entrance animation (theme/tokens.css); what is on screen when the user
// first presses or types, and a screen the page leads to by itself (the
// start-up's first screen, the server list a finished sign-in opens), are
// drawn as they are. An element that is already shown never starts the
// animation: it would drop to transparent and leave the main area blank
// for a frame.

const ON_SCREEN = '.main > *, .splash';

// Marks what is shown now as entered, then lets later screens enter.
function settle() {
  for (const el of document.querySelectorAll(ON_SCREEN)) el.setAttribute('data-shown', '');
  document.documentElement.classList.remove('first-screen');
}

/** Draws what the page shows from now until the user's next press or key without the entrance. */
export function arriveAsIs() {
  document.documentElement.classList.add('first-screen');
  const pressed = () => {
    for (const type of ['pointerdown', 'keydown']) window.removeEventListener(type, pressed, { capture: true });
    settle();
  };
  for (const type of ['pointerdown', 'keydown']) window.addEventListener(type, pressed, { capture: true });
}
