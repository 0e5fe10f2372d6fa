// Signing out: revoke and delete the stored session, then clear what belongs
// to the signed-in account.
import * as commands from '../shell/commands.js';
import { navigate } from '../shell/router.js';
import { adminServer, adminServers, adminServersLoaded, session } from '../shell/stores.js';

export async function signOut() {
  try {
    await commands.deleteSession();
  } catch (e) {
    console.error('logout error:', String(e));
    return false;
  }
  session.set(null);
  adminServers.set([]);
  adminServersLoaded.set(false);
  adminServer.set(null);
  navigate('/login');
  return true;
}
