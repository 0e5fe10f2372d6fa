// The page's only road to the back end: commands through `invoke`, events
// through `listen`. Inside the window shell both go through the script API
// object that the shell injects as `window.__SHELL__`; in an ordinary browser
// the page answers commands itself from canned data (preview mode).
import { previewInvoke } from '../preview/preview.js';

/**
 * A back-end failure: its text form is the back end's message alone;
 * `failureKind` and `values` are the kind and the values the back end
 * answered beside it (null and {} when it gave none).
 */
export class CommandError extends Error {
  constructor(message, failureKind = null, values = {}) {
    super(message);
    this.name = 'CommandError';
    this.failureKind = failureKind;
    this.values = values;
  }
  toString() {
    return this.message;
  }
}

function shellApi() {
  return typeof window !== 'undefined' ? window.__SHELL__ : undefined;
}

/** Whether the window shell has put its script API into the page. */
export function hasShellApi() {
  const api = shellApi();
  return api != null && typeof api.invoke === 'function';
}

/** Call a back-end command; resolves with its JSON result (null for none). */
export async function invoke(name, args = {}) {
  const api = shellApi();
  if (!hasShellApi()) {
    // Answer after the current step of the event loop, like a real command.
    await new Promise((resolve) => setTimeout(resolve, 0));
    return previewInvoke(name, args ?? {});
  }
  try {
    const result = await api.invoke(name, args ?? {});
    return result === undefined ? null : result;
  } catch (e) {
    if (e instanceof Error) throw e;
    // A failure with its kind: { text, kind, values }.
    if (e && typeof e === 'object' && typeof e.text === 'string')
      throw new CommandError(e.text, typeof e.kind === 'string' ? e.kind : null, e.values ?? {});
    throw new CommandError(typeof e === 'string' ? e : String(e));
  }
}

/**
 * Subscribe to a back-end event. The handler gets the payload alone; resolves
 * with the function that ends the subscription.
 */
export async function listen(event, handler) {
  const api = shellApi();
  if (!hasShellApi() || typeof api.listen !== 'function') return () => {};
  const unlisten = await api.listen(event, (envelope) => handler(envelope?.payload));
  return typeof unlisten === 'function' ? unlisten : () => {};
}
