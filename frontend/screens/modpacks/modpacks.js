// Pure texts and decisions of the modpacks screen: meta lines, progress,
// result lines and the wizard's steps.
import { catalogueSourceKey } from '../../shell/format.js';

const text = (v) => (v == null ? '' : String(v));

/** Whole percent of a progress payload; 0 when there is no total. */
export function progressPercent(p) {
  if (!p || !p.total) return 0;
  return Math.floor((p.current * 100) / p.total);
}

/** The log and progress line of a "pack-progress" payload. */
export function progressLine(p) {
  return `[${text(p.stage)}] ${text(p.current)}/${text(p.total)} ${text(p.message)}`;
}

export function progressCaption(p) {
  return `${text(p.stage)} — ${text(p.current)}/${text(p.total)} ${text(p.message)}`;
}

export function instanceMeta(i) {
  return `${text(i.version)} · ${text(i.loader)} ${text(i.loaderVersion)}`;
}

export function instanceGameLine(i) {
  return `MC ${text(i.mcVersion)} · ${text(i.mods)} mods`;
}

/** The sentence for a removal that failed after its deletion answered. */
export function removalFailedSentence(f) {
  return `"${text(f.name)}" could not be removed: ${text(f.error)}. Its files are still in ${text(f.path)}; the next start tries again.`;
}

export function hitMeta(hit) {
  return `by ${text(hit.author)} · ${text(hit.downloads)} downloads`;
}

export function versionMeta(v) {
  return `${text(v.releaseType)} · ${text(v.mcVersion)} · ${text(v.loader)}`;
}

export function packLine(pack) {
  const m = pack.meta;
  return `${catalogueSourceKey(m.source)} · MC ${text(m.mcVersion)} · ${text(m.loader)} ${text(m.loaderVersion)}`;
}

export function filesLine(pack) {
  const n = Array.isArray(pack.files) ? pack.files.length : 0;
  return `${n} files · ${pack.overridesRoot === '' ? 'no' : 'with'} overrides`;
}

export const nonEmpty = (v) => typeof v === 'string' && v !== '';

export function installedLine(instance) {
  return `Installed instance "${text(instance.name)}" (${text(instance.mods)} mods)`;
}

/**
 * A deploy's report: the mods counted by their sides (the files uploaded
 * are the mods and the configs), then each warning on a line of its own.
 */
export function deployedLine(r) {
  const warnings = Array.isArray(r.warnings) ? r.warnings : [];
  const mods = r.modsBoth + r.modsServer + r.modsClientOnly;
  const line = `Deployed: ${mods} mods (${r.modsBoth} both / ${r.modsServer} server / ${r.modsClientOnly} client-only), ${r.configs} configs, ${r.skipped} skipped`;
  if (warnings.length === 0) return line;
  const head = `${line} — ${warnings.length} ${warnings.length === 1 ? 'warning' : 'warnings'}:`;
  return [head, ...warnings.map((w) => `• ${w}`)].join('\n');
}

export function reviewLabel(verdicts) {
  return `Server deploy review — ${verdicts.length} mods`;
}

export const unknownCount = (verdicts) => verdicts.filter((v) => v.verdict === 'unknown').length;

export function unknownText(k) {
  return `Include ${k} unverified mods on the server (may crash)`;
}

const targetsServer = (target) => target === 'server' || target === 'both';

/** Whether "Continue" in the summary leads to a server scan first. */
export function needsScan(wizard) {
  return targetsServer(wizard.target) && !nonEmpty(wizard.pack.serverPackUrl);
}

export function continueDisabled(wizard) {
  return wizard.running || (targetsServer(wizard.target) && !nonEmpty(wizard.deployServer));
}

/** Whether a backdrop click or Escape may close the dialog. */
export const softCloseAllowed = (wizard) => !wizard.running;

export function newWizard(pack, preselected) {
  return {
    step: 'summary',
    pack,
    target: nonEmpty(preselected) ? 'server' : 'local',
    deployServer: preselected ?? null,
    verdicts: [],
    includeUnknown: false,
    running: false,
    resultText: '',
    installFailure: null,
  };
}

/** A catalogue descriptor takes the hit's icon and name where it has none. */
export function fillFromHit(pack, hit) {
  const meta = { ...pack.meta };
  if (!nonEmpty(meta.iconUrl)) meta.iconUrl = hit.iconUrl;
  if (meta.name === '' || meta.name == null) meta.name = hit.name;
  return { ...pack, meta };
}

export const targetsLocal = (target) => target === 'local' || target === 'both';
export { targetsServer };
