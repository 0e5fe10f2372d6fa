// What the page and the back end agree on, generated from the back end's own
// records when the page is built: the command table's names and each
// command's arguments, the events its commands send, the default settings,
// the launch options' fields and the addresses the page uses.
import * as contract from 'virtual:tarnavel-contract';

export const COMMANDS = Object.freeze([...contract.commands]);
/**
 * A command's arguments as its argument specs declare them:
 * [{ key, type, optional }], type "string", "boolean", "integer", "object"
 * or a record's name; undefined for a command the table does not hold.
 */
export function commandArgs(name) {
  const args = Object.hasOwn(contract.commandArgs, name) ? contract.commandArgs[name] : undefined;
  return args ? args.map((a) => ({ ...a })) : undefined;
}
// The maker's addresses and the avatar service, from the endpoint record.
export const ENDPOINTS = Object.freeze({ ...contract.endpoints });

const JSON_TYPES = {
  string: (v) => typeof v === 'string',
  boolean: (v) => typeof v === 'boolean',
  integer: (v) => Number.isInteger(v),
  object: (v) => v !== null && typeof v === 'object' && !Array.isArray(v),
};

/**
 * What is wrong with a call's arguments by the command's specs: a key the
 * command does not declare, a required key left out, a value of another
 * type; an empty list when nothing is (or the command is unknown).
 */
export function argumentFaults(name, args) {
  const specs = commandArgs(name);
  if (!specs) return [];
  const given = args ?? {};
  const faults = [];
  const known = new Set(specs.map((a) => a.key));
  for (const key of Object.keys(given)) if (!known.has(key)) faults.push(`${name}: unknown argument ${key}`);
  for (const { key, type, optional } of specs) {
    const value = given[key];
    if (value === undefined || (optional && value === null)) {
      if (!optional) faults.push(`${name}: no value for ${key}`);
      continue;
    }
    // A record is an object, or an array in its array form.
    const check = JSON_TYPES[type];
    if (check ? !check(value) : value === null || typeof value !== 'object')
      faults.push(`${name}: ${key} is not ${check ? `a ${type}` : `a ${type} record`}`);
  }
  return faults;
}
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
