// Mounting one screen into the simulated DOM and reaching into it by test id.
import { flushSync, mount, unmount } from 'svelte';

/** A directory listing with every field the screens read, `changes` laid over it. */
export function listing(id, changes = {}) {
  return {
    id,
    name: id,
    description: null,
    bannerUrl: null,
    tags: [],
    minecraftVersion: '1.20.1',
    loader: 'forge',
    manifestUrl: `https://files.test/servers/${id}/manifest`,
    visibility: 'public',
    isOwner: true,
    isAdmin: false,
    isManual: false,
    sourceDirectory: null,
    ...changes,
  };
}

/** Lets pending answers arrive and the screen redraw. */
export async function settle() {
  for (let i = 0; i < 8; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
}

/** One mounted screen at a time: mount, query, act, and take it down. */
export function screenHarness() {
  let app = null;
  let target = null;
  const h = {
    get target() {
      return target;
    },
    mount(Component, props = {}) {
      h.unmount();
      target = document.createElement('div');
      document.body.append(target);
      app = mount(Component, { target, props });
      flushSync();
    },
    unmount() {
      if (app) unmount(app);
      app = null;
      target?.remove();
      target = null;
    },
    q: (id) => target.querySelector(`[data-testid="${id}"]`),
    all: (id) => [...target.querySelectorAll(`[data-testid="${id}"]`)],
    click(id) {
      h.q(id).click();
      flushSync();
    },
    type(id, value) {
      h.q(id).value = value;
      h.q(id).dispatchEvent(new Event('input', { bubbles: true }));
      flushSync();
    },
  };
  return h;
}
