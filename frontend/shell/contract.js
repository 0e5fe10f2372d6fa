// What the page and the back end agree on, generated from the back end's own
// records when the page is built: the command table's names, the events its
// commands send, the default settings and the launch options' fields.
import contract from 'virtual:tarnavel-contract';

export const COMMANDS = Object.freeze([...contract.commands]);
export const EVENTS = Object.freeze([...contract.events]);
export const LAUNCH_OPTION_FIELDS = Object.freeze(contract.launchOptionFields.map((f) => Object.freeze({ ...f })));

// A fresh copy each time: callers edit what they get.
export function settingsDefaults() {
  return structuredClone(contract.settingsDefaults);
}

// The launch options record with exactly the back end's fields: a required
// field the page gives no value for, or a field the back end does not know,
// is an error here rather than a refused launch.
export function launchRecord(values) {
  const known = new Set(LAUNCH_OPTION_FIELDS.map((f) => f.name));
  const unknown = Object.keys(values).filter((name) => !known.has(name));
  if (unknown.length > 0) throw new Error(`launch options: unknown field ${unknown.join(', ')}`);
  const record = {};
  for (const { name, required } of LAUNCH_OPTION_FIELDS) {
    const value = values[name];
    if (value === undefined && required) throw new Error(`launch options: no value for ${name}`);
    if (value !== undefined) record[name] = value;
  }
  return record;
}
