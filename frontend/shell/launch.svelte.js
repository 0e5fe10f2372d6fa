// The launches the page started, for every screen that shows a Play: the
// sync's lines, the preparation's progress, the game's output and its end.
// Each run (a server's Play, a pack's launch) keeps its own state and takes
// only the events that name its game folder, so two syncs or two games at
// once each keep to their own card. A run listens from its start until its game ends,
// whether or not a screen shows it, so a screen opened later finds its
// phase and its log (`keptRun` by its folder, `ownedRun` by the key the
// screen gave it). Starting a launch and holding its failure
// are done here for every screen (`startLaunch`, `holdFailure`).
import { SvelteMap } from 'svelte/reactivity';
import { announce } from './announce.js';
import { onLaunchClose, onLaunchLog, onLaunchProgress, onSyncProgress } from './events.js';
import { failureWords } from './failure_text.js';
import { stageName } from '../screens/play/play_texts.js';

const SUBSCRIPTIONS = [
  ['sync-progress', onSyncProgress],
  ['launch-progress', onLaunchProgress],
  ['launch-log', onLaunchLog],
  ['launch-close', onLaunchClose],
];

// The runs that listen (no screen draws this set).
// eslint-disable-next-line svelte/prefer-svelte-reactivity
const members = new Set();
// Game folder -> the run whose game is prepared or runs there; screens read it.
const kept = new SvelteMap();
// Owner -> the run made for it, until a screen that showed it closes with
// the run idle (no screen draws this table itself).
// eslint-disable-next-line svelte/prefer-svelte-reactivity
const owned = new Map();
// The subscriptions, while some run listens; a promise while they are made.
let stops = null;
let making = null;

/**
 * A run's state. `append(text, style)` receives each line (by default into
 * `view.log`), `onend()` is called when the game has ended; `view` holds the
 * phase (null until it starts, then syncing, preparing, launched, failed,
 * running, crashed or exited),
 * the sync's and the preparation's progress and the failure. `gameDir`,
 * once known, is the game folder whose events the run takes; `owner`, the
 * screen's key for what the run plays (a server's), finds it again.
 */
export function createRun({ append, onend, gameDir = null, owner = null } = {}) {
  const view = $state({ log: [], progress: null, prep: null, playView: false, phase: null, failure: null });
  const run = { view, gameDir, owner, append: append ?? ((text, style = '') => view.log.push({ text, style })), onend };
  if (owner != null) owned.set(owner, run);
  return run;
}

/** Whether the run is syncing, its launch is being prepared or its game runs. */
export function isBusy(run) {
  return run != null && ['syncing', 'preparing', 'launched'].includes(run.view.phase);
}

/** The run whose game is prepared or runs in the folder, or null. */
export function keptRun(gameDir) {
  const run = gameDir ? kept.get(gameDir) : undefined;
  return run && isBusy(run) ? run : null;
}

/**
 * The run made for `owner`, or null: one that is busy, or whose end (or
 * failure) came while no screen showed it, so the screen shown next shows
 * that end.
 */
export function ownedRun(owner) {
  return owned.get(owner) ?? null;
}

/** The run now takes the events of `gameDir`, and is found there while busy. */
export function claimFolder(run, gameDir) {
  if (run.gameDir && kept.get(run.gameDir) === run) kept.delete(run.gameDir);
  run.gameDir = gameDir;
  kept.set(gameDir, run);
}

function forget(run) {
  if (run.gameDir && kept.get(run.gameDir) === run) kept.delete(run.gameDir);
}

function deliver(event, payload) {
  for (const run of [...members]) hear(run, event, payload);
}

// Whether an event of a sync or a launch belongs to the run: it names the
// run's folder.
function ours(run, p) {
  return p != null && typeof p === 'object' && run.gameDir != null && p.gameDir === run.gameDir;
}

function hear(run, event, p) {
  const { view } = run;
  if (!ours(run, p)) return;
  if (event === 'sync-progress') {
    run.append(`[${p.current}/${p.total}] ${p.message}`, 'dim');
    view.progress = p;
  } else if (event === 'launch-progress') {
    // Each new step is read out once; the figures inside a step are not.
    if (p.stage !== view.prep?.stage) announce(`${stageName(p.stage)}…`);
    view.prep = p;
  } else if (event === 'launch-log') {
    if (typeof p.line === 'string') run.append(p.line, p.line.startsWith('[err] ') ? 'stderr' : '');
  } else if (event === 'launch-close') {
    // The game that held the folder has ended: its refusal no longer holds.
    if (view.failure?.kind === 'game-running') view.failure = null;
    const code = Number(p.code);
    if (code === 0) {
      run.append(`Minecraft exited (code ${code})`, 'dim');
      announce('Minecraft has ended.');
      view.phase = 'exited';
    } else {
      run.append(`Minecraft crashed (exit code ${code})`, 'err');
      announce(`Minecraft crashed (exit code ${code}).`);
      view.phase = 'crashed';
    }
    run.onend?.();
    forget(run);
    if (!run.shown) leave(run);
  }
}

async function subscribe() {
  const made = [];
  for (const [event, subscribeTo] of SUBSCRIPTIONS) {
    try {
      made.push(await subscribeTo((payload) => deliver(event, payload)));
    } catch (e) {
      for (const run of members) run.append(`${event} listener error: ${String(e)}`, 'err');
    }
  }
  return made;
}

function unsubscribe() {
  for (const stop of (stops ?? []).splice(0)) stop();
  stops = null;
}

/** The run hears the launch events from now on; resolves once they are subscribed. */
export async function join(run) {
  members.add(run);
  if (stops) return;
  making ??= subscribe().then((made) => {
    making = null;
    stops = made;
    // Every run left while the subscriptions were made.
    if (members.size === 0) unsubscribe();
  });
  await making;
}

/** The run no longer hears the events; the last one to leave ends the subscriptions. */
export function leave(run) {
  members.delete(run);
  forget(run);
  if (members.size === 0 && stops) unsubscribe();
}

/** Whether the run hears the events. */
export function listening(run) {
  return members.has(run);
}

/** A screen shows the run from now on: it goes on listening after its game ends. */
export function show(run) {
  run.shown = true;
}

/**
 * The screen showing the run has closed: a busy run goes on listening for
 * the screen that shows it next, an idle one stops and is forgotten.
 */
export function hide(run) {
  run.shown = false;
  if (isBusy(run)) return;
  leave(run);
  if (owned.get(run.owner) === run) owned.delete(run.owner);
}

/**
 * A failed step of the run: its sentence (by the failure's kind and the
 * values it carries) on the card, the command's text under Details and in
 * the log after `prefix`.
 */
export function holdFailure(run, error, { step = 'launch', prefix = 'Launch failed' } = {}) {
  const words = failureWords(error);
  run.view.failure = { step, ...words };
  run.view.phase = words.kind === 'game-running' ? 'running' : 'failed';
  run.append(`${prefix}: ${words.text}`, 'err');
  return run.view.failure;
}

/**
 * Starts the run's launch in `gameDir` through `start` (the command's
 * call): the run listens first, so no line of the game is missed, and reads
 * "launched" once the command answers; a failure is held on the run.
 * Resolves with whether the game started.
 */
export async function startLaunch(run, gameDir, start) {
  claimFolder(run, gameDir);
  run.view.failure = null;
  run.view.phase = 'preparing';
  await join(run);
  try {
    await start();
  } catch (e) {
    holdFailure(run, e);
    forget(run);
    if (!run.shown) leave(run);
    return false;
  }
  run.view.phase = 'launched';
  return true;
}

/** Forgets every run (for tests). */
export function forgetAll() {
  for (const run of [...members]) leave(run);
  kept.clear();
  owned.clear();
}
