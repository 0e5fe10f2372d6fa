// The back end's events, one typed wrapper each: the page subscribes only
// through these (never `listen` by a name of its own), so an event renamed
// or given another payload is met here and in the contract's test. Each
// resolves with the function that ends the subscription.
import { listen } from './bridge.js';

/**
 * The sync's progress: { current, total, message }.
 * @param {(p: { current: number, total: number, message: string }) => void} hear
 */
export function onSyncProgress(hear) {
  return listen('sync-progress', hear);
}

/**
 * A launch's preparation figures, naming its game folder (`gameDir`).
 * @param {(p: object & { gameDir: string }) => void} hear
 */
export function onLaunchProgress(hear) {
  return listen('launch-progress', hear);
}

/**
 * A line of a launch's log: { line, gameDir }.
 * @param {(p: { line: string, gameDir: string }) => void} hear
 */
export function onLaunchLog(hear) {
  return listen('launch-log', hear);
}

/**
 * A launch's game has ended: { code, gameDir }.
 * @param {(p: { code: number, gameDir: string }) => void} hear
 */
export function onLaunchClose(hear) {
  return listen('launch-close', hear);
}

/**
 * A pack install's progress: { stage, current, total, message }.
 * @param {(p: object) => void} hear
 */
export function onPackProgress(hear) {
  return listen('pack-progress', hear);
}

/**
 * An instance's removal failed after its deletion answered (or when a start
 * tried again): { slug, name, path, error }; its files stay at `path`.
 * @param {(p: { slug: string, name: string, path: string, error: string }) => void} hear
 */
export function onDeletionFailed(hear) {
  return listen('instance-deletion-failed', hear);
}
