// A stand-in for the window shell's script API: answers commands from a
// table (a value, or a function of the arguments; an `Error`-free rejection
// is given as { reject: text }) and records every call.
//
// Every call's arguments are checked against the command's argument specs
// in the back end's contract: a key one side renamed, added or dropped
// fails the test when its shell is removed.
import { argumentFaults } from '../shell/contract.js';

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
      return Promise.resolve(typeof answer === 'function' ? answer(args) : (answer ?? null));
    },
    listen(event, handler) {
      listeners.set(event, handler);
      return Promise.resolve(() => listeners.delete(event));
    },
  };
  return {
    calls,
    names: () => calls.map((c) => c.name),
    emit: (event, payload) => listeners.get(event)?.({ event, payload }),
    listening: (event) => listeners.has(event),
  };
}

export function removeShell() {
  delete window.__SHELL__;
  const found = faults;
  faults = [];
  if (found.length > 0) throw new Error(`calls the back end would refuse:\n${[...new Set(found)].join('\n')}`);
}
