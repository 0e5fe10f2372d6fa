// The mod loaders, named once for every screen: the name the back end takes
// (the launch's list, from the contract) and the name shown. A server's
// forms offer the three a server's listing names, each in its own order.
import { LOADER_NAMES } from './contract.js';

const LABELS = Object.freeze({
  forge: 'Forge',
  neoforge: 'NeoForge',
  fabric: 'Fabric',
  legacyfabric: 'Legacy Fabric',
  quilt: 'Quilt',
});

/** Every loader a launch takes: { value, label }. */
export const LOADERS = Object.freeze(
  LOADER_NAMES.map((value) => Object.freeze({ value, label: LABELS[value] ?? value })),
);

const pick = (...values) => Object.freeze(values.map((value) => LOADERS.find((l) => l.value === value)));

/** The choice of the "New server" dialog and a server's Overview. */
export const SERVER_FORM_LOADERS = pick('fabric', 'forge', 'neoforge');
/** The choice of the "Add server" dialog, by address. */
export const ADDED_SERVER_LOADERS = pick('forge', 'fabric', 'neoforge');
