// Plain helpers of the administration screens: slugs and default manifest
// addresses, badges, tag splitting, the update record, and the file manager's
// paths.
import { get } from 'svelte/store';
import { services } from '../../shell/services.js';

/** The slug that names a new server on the default file host. */
export function serverSlug(name) {
  const lower = String(name ?? '').toLowerCase();
  let slug = '';
  let last = '-';
  for (const ch of lower) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch === '-') {
      if (ch === '-' && last === '-') continue;
      slug += ch;
      last = ch;
    } else if (slug !== '' && last !== '-') {
      slug += '-';
      last = '-';
    }
  }
  slug = slug.replace(/^-+/, '').replace(/-+$/, '');
  return slug === '' ? 'server' : slug;
}

export function defaultManifestUrl(slug) {
  return `${get(services).fileHost}/servers/${slug}/manifest`;
}

export function visibilityBadge(visibility) {
  return visibility === 'public' ? { cls: 'badge', text: 'Public' } : { cls: 'badge gray', text: 'Private' };
}

/** A comma-separated tag text as a list: pieces trimmed, empty ones dropped. */
export function splitTags(text) {
  return String(text ?? '')
    .split(',')
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

const orNull = (text) => {
  const t = String(text ?? '').trim();
  return t === '' ? null : t;
};

/** The `fields` record of a listing update, keys in the order the directory expects. */
export function updateFields(form) {
  return {
    name: String(form.name ?? '').trim(),
    description: orNull(form.description),
    bannerUrl: orNull(form.banner),
    visibility: form.visibility,
    minecraftVersion: String(form.version ?? '').trim(),
    loader: form.loader,
    tags: splitTags(form.tags),
  };
}

/** The `NewServer` record of the "New server" dialog. */
/** The mod loaders a server may name: the value sent, the name shown. */
export { SERVER_FORM_LOADERS as LOADERS } from '../../shell/loaders.js';

/** The one record of a server's form (New server, a server's Overview). */
export function serverForm(values = {}) {
  return {
    name: '',
    description: '',
    manifest: '',
    tags: '',
    banner: '',
    visibility: 'public',
    version: '',
    loader: 'fabric',
    ...values,
  };
}

export function newServerRecord(form) {
  const name = String(form.name ?? '').trim();
  const manifest = String(form.manifest ?? '').trim();
  return {
    name,
    description: orNull(form.description),
    bannerUrl: orNull(form.banner),
    manifestUrl: manifest === '' ? defaultManifestUrl(serverSlug(name)) : manifest,
    visibility: form.visibility,
    minecraftVersion: String(form.version ?? '').trim(),
    loader: String(form.loader ?? '')
      .trim()
      .toLowerCase(),
    tags: splitTags(form.tags),
  };
}

/** The note shown after a publish. */
export function publishNote(report) {
  const parts = [];
  const published = report?.published ?? [];
  const skipped = report?.skipped ?? [];
  const errors = report?.errors ?? [];
  if (published.length) parts.push(`${published.length} server(s) published on all directories`);
  if (skipped.length) parts.push(`already listed: ${skipped.join(', ')}`);
  if (errors.length) parts.push(`errors: ${errors.join(' | ')}`);
  return parts.length ? parts.join(' · ') : 'Nothing to publish';
}

/** The second line of a row of the administration list. */
export function adminRowLine(entry) {
  const l = entry.listing;
  return `${entry.whitelist_count} whitelisted player(s) · ${l.loader ?? ''} ${l.minecraftVersion ?? ''}`;
}

/** The path of `name` inside `folder` (the root is the empty text). */
export function childPath(folder, name) {
  return folder === '' ? name : `${folder}/${name}`;
}

/** The breadcrumb trail of `folder`: "files" at the root, then one crumb per part. */
export function trail(folder) {
  const crumbs = [{ label: 'files', path: '' }];
  const parts = folder.split('/').filter((p) => p !== '');
  parts.forEach((p, i) => crumbs.push({ label: p, path: parts.slice(0, i + 1).join('/') }));
  return crumbs;
}

/** The directory a listing's directory commands go to. */
export function directoryOf(listing, settings) {
  return listing?.sourceDirectory ?? settings?.directory_url;
}

export const joinErrors = (errors) => errors.join(' | ');
