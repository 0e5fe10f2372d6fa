// The route text of a location: its path ("/index.html" read as "/") and its
// query string; the fragment does not count.
export function routeFromLocation(loc = typeof window !== 'undefined' ? window.location : null) {
  if (!loc) return '/';
  let path = loc.pathname || '/';
  if (path === '/index.html') path = '/';
  return path + (loc.search || '');
}

export function parseQuery(text) {
  return new URLSearchParams(text);
}
