// A stand-in for the window shell's script API: answers commands from a
// table (a value, or a function of the arguments; an `Error`-free rejection
// is given as { reject: text }) and records every call.
//
// Every call's arguments are checked against the command's argument specs
// in the back end's contract, and every answer the test gives and every
// event it sends against the shape the back end declares for it (an answer
// may leave keys out; those it gives must be the back end's, of their
// types): a key one side renamed, added or dropped fails the test when its
// shell is removed.
import { argumentFaults, payloadFaults, resultFaults } from '../shell/contract.js';

let faults = [];

export function installShell(answers = {}) {
  const calls = [];
  const listeners = new Map();
  faults = [];
  window.__SHELL__ = {
    invoke(name, args) {
      calls.push({ name, args });
      faults.push(...argumentFaults(name, args));
      const answer = answers[name];
      if (answer && typeof answer === 'object' && 'reject' in answer) return Promise.reject(answer.reject);
      const given = typeof answer === 'function' ? answer(args) : answer;
      return Promise.resolve(given).then((value) => {
        // null is the table's "no answer", as for a command it does not list.
        if (value != null) faults.push(...resultFaults(name, value, true));
        return value ?? null;
      });
    },
    listen(event, handler) {
      listeners.set(event, handler);
      return Promise.resolve(() => listeners.delete(event));
    },
  };
  return {
    calls,
    names: () => calls.map((c) => c.name),
    emit: (event, payload) => {
      faults.push(...payloadFaults(event, payload, true));
      return listeners.get(event)?.({ event, payload });
    },
    // A payload the back end never sends, to show the page survives one.
    emitMalformed: (event, payload) => listeners.get(event)?.({ event, payload }),
    listening: (event) => listeners.has(event),
  };
}

export function removeShell() {
  delete window.__SHELL__;
  const found = faults;
  faults = [];
  if (found.length > 0)
    throw new Error(`calls or answers that differ from the back end's:\n${[...new Set(found)].join('\n')}`);
}
