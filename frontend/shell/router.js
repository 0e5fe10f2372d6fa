// History-based navigation and route matching.
import { route } from './stores.js';
import { routeFromLocation } from './route_text.js';

/** Push a history entry for `path` (even the current one) and follow it. */
export function navigate(path) {
  window.history.pushState(null, '', path);
  route.set(routeFromLocation());
}

/** Keep `route` in step with the browser's back and forward moves. */
export function followHistory() {
  const onPop = () => route.set(routeFromLocation());
  window.addEventListener('popstate', onPop);
  return () => window.removeEventListener('popstate', onPop);
}

function decodeSegment(segment) {
  try {
    return decodeURIComponent(segment);
  } catch {
    // Not valid percent-encoding: the segment is taken as it stands.
    return segment;
  }
}

/**
 * The parameters of `path` under `pattern` ("/play/:id"), or null when the
 * path does not match. Empty segments are ignored on both sides.
 */
export function matchRoute(pattern, path) {
  const q = path.indexOf('?');
  const bare = q < 0 ? path : path.slice(0, q);
  const want = pattern.split('/').filter(Boolean);
  const have = bare.split('/').filter(Boolean);
  if (want.length !== have.length) return null;
  const params = {};
  for (let i = 0; i < want.length; i++) {
    if (want[i].startsWith(':')) params[want[i].slice(1)] = decodeSegment(have[i]);
    else if (want[i] !== have[i]) return null;
  }
  return params;
}

/** The row of the route table that `pathname` selects, with its parameters. */
export function resolveRoute(path, query) {
  if (path === '/') return { screen: 'browser', params: {} };
  if (path === '/settings') return { screen: 'settings', params: {} };
  if (path === '/modpacks') return { screen: 'modpacks', params: {} };
  let m = matchRoute('/play/:id', path);
  if (m) return { screen: 'play', params: m };
  if (path === '/login') return { screen: 'login', params: {} };
  if (path === '/admin') return { screen: 'admin', params: {} };
  m = matchRoute('/admin/:id', path);
  if (m) return { screen: 'adminDetail', params: { id: m.id, tab: query?.get('tab') ?? '' } };
  return { screen: 'notFound', params: {} };
}
