// What the page and the back end agree on, generated from the back end's own
// records when the page is built: the command table's names, each command's
// arguments and the shape of its answer, the events its commands send and
// their payloads' shapes, the default settings, the launch options' fields
// and the addresses the page uses.
import * as contract from 'virtual:tarnavel-contract';

export const COMMANDS = Object.freeze([...contract.commands]);
/**
 * A command's arguments as its argument specs declare them:
 * [{ key, type, optional, shape? }], type "string", "boolean", "integer",
 * "object" or a record's name, with the record's shape (from the field table
 * its decoder walks); undefined for a command the table does not hold.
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
  for (const { key, type, optional, shape } of specs) {
    const value = given[key];
    if (value === undefined || (optional && value === null)) {
      if (!optional) faults.push(`${name}: no value for ${key}`);
      continue;
    }
    // A record is an object, or an array in its array form.
    const check = JSON_TYPES[type];
    if (check ? !check(value) : value === null || typeof value !== 'object')
      faults.push(`${name}: ${key} is not ${check ? `a ${type}` : `a ${type} record`}`);
    // A record's fields: a field it gives must be the record's, of its type
    // (one it leaves out is the decoder's to refuse or default).
    else if (shape && !Array.isArray(value)) faults.push(...shapeFaults(shape, value, `${name}: ${key}`, true));
  }
  return faults;
}
export const EVENTS = Object.freeze([...contract.events]);
// The mod loader names a launch takes.
export const LOADER_NAMES = Object.freeze([...contract.loaders]);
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

// A shape, as the back end's codecs describe what they write:
//   'string' 'boolean' 'integer' 'number' 'null' 'any' 'object'
//   { nullable: S }  { list: S }  { map: S }  { enum: [names] }
//   { record: name, fields: { key: S, ... }, open?: true }
// Every key of a record is there; no other key is unless it is open.
const SCALARS = {
  ...JSON_TYPES,
  number: (v) => typeof v === 'number' && Number.isFinite(v),
  null: (v) => v === null,
  any: () => true,
};

function article(name) {
  return /^[aeiou]/.test(name) ? `an ${name}` : `a ${name}`;
}

/**
 * Every way `value` departs from `shape`, each naming its place from `where`.
 * `partial` lets a record leave keys out (a test's answer that gives only
 * what the screen reads); a key it gives must still be the record's, of its
 * type.
 */
export function shapeFaults(shape, value, where, partial = false) {
  if (typeof shape === 'string') {
    const check = SCALARS[shape];
    return check && check(value) ? [] : [`${where}: not ${article(shape)}`];
  }
  if ('nullable' in shape) return value === null ? [] : shapeFaults(shape.nullable, value, where, partial);
  if ('list' in shape) {
    if (!Array.isArray(value)) return [`${where}: not a list`];
    return value.flatMap((item, i) => shapeFaults(shape.list, item, `${where}[${i}]`, partial));
  }
  const isObject = JSON_TYPES.object(value);
  if ('map' in shape) {
    if (!isObject) return [`${where}: not an object`];
    return Object.entries(value).flatMap(([key, item]) => shapeFaults(shape.map, item, `${where}.${key}`, partial));
  }
  if ('enum' in shape) return shape.enum.includes(value) ? [] : [`${where}: not one of the names`];
  if (!isObject) return [`${where}: not an object`];
  const faults = Object.entries(shape.fields).flatMap(([key, field]) => {
    if (Object.hasOwn(value, key)) return shapeFaults(field, value[key], `${where}.${key}`, partial);
    return partial ? [] : [`${where}: no ${key}`];
  });
  if (!shape.open)
    for (const key of Object.keys(value))
      if (!Object.hasOwn(shape.fields, key)) faults.push(`${where}: unknown key ${key}`);
  return faults;
}

/** What is wrong with an answer to a command by the shape its registration declares. */
export function resultFaults(name, value, partial = false) {
  const shape = Object.hasOwn(contract.commandResults, name) ? contract.commandResults[name] : undefined;
  return shape ? shapeFaults(shape, value, name, partial) : [];
}

/** What is wrong with an event's payload by the shape its emitter declares. */
export function payloadFaults(event, value, partial = false) {
  const shape = Object.hasOwn(contract.eventPayloads, event) ? contract.eventPayloads[event] : undefined;
  return shape ? shapeFaults(shape, value, event, partial) : [];
}
