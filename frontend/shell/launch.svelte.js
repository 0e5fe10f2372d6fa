// The launch events, heard once for every screen that shows a Play: the
// sync's lines, the preparation's progress, the game's output and its end.
// Each run (a server's Play, a pack's launch) keeps its own state; the
// runs that listen all hear the events (they name no game folder), and the
// events are subscribed while at least one run listens.
import { listen } from './bridge.js';
import { announce } from './announce.js';
import { stageName } from '../screens/play/play_texts.js';

// Each event with its subscription (named where it is made, so the
// contract's test finds it).
const SUBSCRIPTIONS = [
  ['sync-progress', (hear) => listen('sync-progress', hear)],
  ['launch-progress', (hear) => listen('launch-progress', hear)],
  ['launch-log', (hear) => listen('launch-log', hear)],
  ['launch-close', (hear) => listen('launch-close', hear)],
];

// The runs that listen (no screen draws this set).
// eslint-disable-next-line svelte/prefer-svelte-reactivity
const members = new Set();
// The subscriptions, while some run listens; a promise while they are made.
let stops = null;
let making = null;

/**
 * A run's state. `append(text, style)` receives each line (by default into
 * `view.log`), `onend()` is called when the game has ended; `view` holds the phase (syncing, preparing, launched,
 * failed, running, crashed, exited), the sync's and the preparation's
 * progress and the failure.
 */
export function createRun({ append, onend } = {}) {
  const view = $state({ log: [], progress: null, prep: null, playView: false, phase: 'preparing', failure: null });
  return { view, append: append ?? ((text, style = '') => view.log.push({ text, style })), onend };
}

function deliver(event, payload) {
  for (const run of [...members]) hear(run, event, payload);
}

function hear(run, event, p) {
  const { view } = run;
  if (event === 'sync-progress') {
    if (!p || typeof p !== 'object') return;
    run.append(`[${p.current}/${p.total}] ${p.message}`, 'dim');
    view.progress = p;
  } else if (event === 'launch-progress') {
    if (!p || typeof p !== 'object') return;
    // Each new step is read out once; the figures inside a step are not.
    if (p.stage !== view.prep?.stage) announce(`${stageName(p.stage)}…`);
    view.prep = p;
  } else if (event === 'launch-log') {
    if (typeof p === 'string') run.append(p, p.startsWith('[err] ') ? 'stderr' : '');
  } else if (event === 'launch-close') {
    // The game that held the folder has ended: its refusal no longer holds.
    if (view.failure?.kind === 'running') view.failure = null;
    if (Number(p) === 0) {
      run.append(`Minecraft exited (code ${p})`, 'dim');
      announce('Minecraft has ended.');
      view.phase = 'exited';
    } else {
      run.append(`Minecraft crashed (exit code ${p})`, 'err');
      announce(`Minecraft crashed (exit code ${p}).`);
      view.phase = 'crashed';
    }
    run.onend?.();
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
  if (members.size === 0 && stops) unsubscribe();
}

/** Whether the run hears the events. */
export function listening(run) {
  return members.has(run);
}
