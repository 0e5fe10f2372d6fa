// Signing out: revoke and delete the stored session, then clear what belongs
// to the signed-in account. The back end answers only once the keyring has
// deleted the saved sign-in, which may take as long as the keyring does (an
// unlock prompt waits for its user); meanwhile `signOutState` says so, and a
// deletion that failed leaves the player signed in and says that too.
import * as commands from '../shell/commands.js';
import { navigate } from '../shell/router.js';
import {
  adminServer,
  adminServers,
  adminServersLoaded,
  session,
  sessionUnsaved,
  signOutState,
} from '../shell/stores.js';
import { get } from 'svelte/store';

export async function signOut() {
  if (get(signOutState)?.waiting) return false;
  signOutState.set({ waiting: true });
  try {
    await commands.deleteSession();
  } catch (e) {
    console.error('logout error:', String(e));
    signOutState.set({ failed: e });
    return false;
  }
  signOutState.set(null);
  sessionUnsaved.set(null);
  session.set(null);
  adminServers.set([]);
  adminServersLoaded.set(false);
  adminServer.set(null);
  navigate('/login');
  return true;
}
