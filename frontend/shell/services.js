// The outside services the page loads from itself: player heads (under
// /avatar/) and the file host a new server's manifest defaults to. The window
// shell answers the ones the program was started on (the built-in ones, or a
// demo world's); until it has, and where it cannot, the built-in ones hold.
import { get, writable } from 'svelte/store';
import { hasShellApi } from './bridge.js';
import * as commands from './commands.js';
import { AVATAR_SERVICE, FILE_HOST } from './defaults.js';

export const services = writable({ avatars: AVATAR_SERVICE, fileHost: FILE_HOST });

/** Asks the shell for its services once; never throws. */
export async function loadServices() {
  if (!hasShellApi()) return;
  let answer;
  try {
    answer = await commands.appServices();
  } catch {
    return;
  }
  const next = { ...get(services) };
  for (const key of Object.keys(next)) {
    const value = answer?.[key];
    if (typeof value === 'string' && value !== '') next[key] = value;
  }
  services.set(next);
}

/** A player's head picture by UUID on the avatar service `base`. */
export const avatarUrl = (base, uuid) => `${base}/avatar/${uuid ?? ''}`;
