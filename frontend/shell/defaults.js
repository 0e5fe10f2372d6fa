// The page's complete default settings, the back end's own defaults (see
// contract.js). The addresses come from the back end's endpoint record
// (src/app/endpoints.hpp).
import endpoints from 'virtual:tarnavel-endpoints';
import { settingsDefaults } from './contract.js';

export const PRIMARY_DIRECTORY = endpoints.primaryDirectory;
// The public service that serves a player's head by UUID under /avatar/.
export const AVATAR_SERVICE = endpoints.avatars;
export const FILE_HOST = endpoints.fileHost;

export function defaultSettings() {
  return settingsDefaults();
}
