// The Play of each server the page started, kept while its game is being
// prepared or runs, so that coming back to the server's card shows that
// Play (its bar, its log, its state) rather than a fresh card. A Play that
// has ended or failed is dropped when its card closes.
//
// The launch's events do not name their game folder: every kept Play that
// listens receives them (shell/launch.svelte.js), so a new Play drops the
// kept ones that are idle.

import { createRun, leave } from '../../shell/launch.svelte.js';

// Server id -> its kept Play (no screen draws this table itself).
const runs = Object.create(null);

function fresh() {
  const run = createRun();
  // A Play in progress (from the press to the game's start).
  run.running = false;
  run.dropped = false;
  // The console box of the card showing it, if one does.
  run.box = null;
  return run;
}

/** Whether the Play is being prepared or its game runs. */
export function isBusy(run) {
  return run.running || run.view.phase === 'launched';
}

/** The kept Play of the server, or a new one (kept from its first press on). */
export function playRun(id) {
  return runs[id] ?? fresh();
}

export function keep(id, run) {
  runs[id] = run;
}

/** Stops the Play's listeners and forgets it. */
export function drop(id, run) {
  run.dropped = true;
  leave(run);
  if (runs[id] === run) delete runs[id];
}

/** Drops every kept Play but `id`'s that is no longer busy. */
export function dropIdle(id) {
  for (const [other, run] of Object.entries(runs)) if (other !== id && !isBusy(run)) drop(other, run);
}

/** Forgets every kept Play (for tests). */
export function dropAll() {
  for (const [id, run] of Object.entries(runs)) drop(id, run);
}
