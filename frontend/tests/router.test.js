import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { matchRoute, navigate, resolveRoute } from '../shell/router.js';
import { routeFromLocation } from '../shell/route_text.js';
import { pathname, query, route } from '../shell/stores.js';

describe('route table', () => {
  const cases = [
    ['/', '', 'browser', {}],
    ['/index.html', '', 'browser', {}],
    ['/settings', '', 'settings', {}],
    ['/settings/', '', 'notFound', {}],
    ['/admin/', '', 'notFound', {}],
    ['/admin', '', 'admin', {}],
    ['/admin/abc', 'tab=files', 'adminDetail', { id: 'abc', tab: 'files' }],
    ['/admin/abc', '', 'adminDetail', { id: 'abc', tab: '' }],
    ['/play/a%20b', '', 'play', { id: 'a b' }],
    ['/play/a/b', '', 'notFound', {}],
    ['/play/%E0%A4%A', '', 'play', { id: '%E0%A4%A' }],
    ['/Login', '', 'notFound', {}],
  ];
  it.each(cases)('%s?%s -> %s', (path, search, screen, params) => {
    const text = routeFromLocation({ pathname: path, search: search ? `?${search}` : '' });
    const q = text.indexOf('?');
    const bare = q < 0 ? text : text.slice(0, q);
    const r = resolveRoute(bare, new URLSearchParams(q < 0 ? '' : text.slice(q + 1)));
    expect(r).toEqual({ screen, params });
  });

  it('ignores empty segments and compares case', () => {
    expect(matchRoute('/play/:id', '//play//x/?y=1')).toEqual({ id: 'x' });
    expect(matchRoute('/admin', '/Admin')).toBeNull();
    expect(matchRoute('/', '/')).toEqual({});
  });
});

describe('navigate', () => {
  it('pushes an entry even for the current route and derives pathname and query', () => {
    const before = window.history.length;
    navigate('/index.html?x=1');
    expect(get(route)).toBe('/?x=1');
    expect(get(pathname)).toBe('/');
    expect(get(query).get('x')).toBe('1');
    navigate('/admin/abc?tab=whitelist');
    navigate('/admin/abc?tab=whitelist');
    expect(window.history.length).toBe(before + 3);
    expect(get(pathname)).toBe('/admin/abc');
  });
});
