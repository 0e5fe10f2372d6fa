// A stand-in for the window shell's script API: answers commands from a
// table (a value, or a function of the arguments; an `Error`-free rejection
// is given as { reject: text }) and records every call.
export function installShell(answers = {}) {
  const calls = [];
  const listeners = new Map();
  window.__SHELL__ = {
    invoke(name, args) {
      calls.push({ name, args });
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
}
