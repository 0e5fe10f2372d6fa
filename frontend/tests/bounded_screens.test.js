// Screens hold up under real answers: a web page answered as an error stays
// a short line with its whole text behind "Details", a dialog's error leaves
// with the dialog, the empty list says why it is empty, and a picture that
// fails to load gives way to the initial letter or the default banner.
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { installShell, removeShell } from './fake_shell.js';
import { listing, screenHarness, settle } from './screen_harness.js';
import AdminList from '../screens/admin/AdminList.svelte';
import AdminDetail from '../screens/admin/AdminDetail.svelte';
import Browser from '../screens/browser/Browser.svelte';
import ErrorLine from '../shell/ErrorLine.svelte';
import { errorParts, plainText } from '../shell/error_text.js';
import { defaultSettings } from '../shell/defaults.js';
import { adminServer, adminServers, adminServersLoaded, session, sessionLoaded, settings } from '../shell/stores.js';

const screen = screenHarness();
const { q, all, click, type } = screen;
const mountScreen = (Component, props) => screen.mount(Component, props);
const player = () => ({ access_token: 'tok', refresh_token: '', username: 'Steve', uuid: 'u1', expires_at: 4e9 });

// What a proxy in front of a directory answers when the directory is down:
// a whole page of markup, some kilobytes long.
const PROXY_PAGE = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>502 Bad Gateway</title>
<style>body { font-family: sans-serif; } ${'.x { color: #123; } '.repeat(60)}</style>
</head>
<body>
<center><h1>502 Bad Gateway</h1></center>
<p>The upstream server at https://dir.example.net/api/servers did not answer &amp; the request was dropped.</p>
${'<!-- padding to make the page as long as real ones -->\n'.repeat(40)}
<hr><center>proxy/1.24</center>
</body>
</html>`;

afterEach(() => {
  screen.unmount();
  removeShell();
  session.set(null);
  sessionLoaded.set(false);
  settings.set(null);
  adminServer.set(null);
  adminServers.set([]);
  adminServersLoaded.set(false);
});

describe('error text', () => {
  it.each([
    ['a one-line text stays as it is', 'Server name is required.', 'Server name is required.', false],
    ['a multi-line text shows its first line', 'first failure\n  at step two\n', 'first failure', true],
    [
      'a page is reduced to its words',
      `create server failed: ${PROXY_PAGE}`,
      'create server failed: 502 Bad Gateway',
      true,
    ],
    ['a single very long line may be cut', 'x'.repeat(400), 'x'.repeat(400), true],
  ])('%s', (_, text, summary, more) => {
    expect(errorParts(text)).toEqual({ summary, more });
  });

  it('keeps the words of a page and drops its styles, comments and tags', () => {
    const plain = plainText(PROXY_PAGE);
    expect(plain.split('\n')).toEqual([
      '502 Bad Gateway',
      '502 Bad Gateway',
      'The upstream server at https://dir.example.net/api/servers did not answer & the request was dropped.',
      'proxy/1.24',
    ]);
  });

  // Bodies a hostile or broken server may send: each piece repeated to some
  // hundreds of kilobytes. A reduction that searched from every piece again
  // would take minutes; one pass takes milliseconds.
  it.each([
    ['unclosed styles', '<style a', 'HTTP 500:'],
    ['unclosed scripts', '<script>x', 'HTTP 500:'],
    ['unclosed comments', '<!-- x', 'HTTP 500:'],
    ['breaks that never close', '<br x', 'HTTP 500: <br x<br x'],
    ['tags that never close', '<a b', 'HTTP 500: <a b<a b'],
  ])('reduces a page of %s in one pass', (_, piece, start) => {
    const text = `HTTP 500: <html><body>${piece.repeat(400_000 / piece.length)}`;
    const { summary } = errorParts(text);
    expect(summary.startsWith(start)).toBe(true);
  });

  it('keeps a plain text as written, markup-like words and all', () => {
    const text = 'bad value <none> for a & b; see <docs>';
    expect(plainText(text)).toBe(text);
  });

  it('shows the summary, and the whole text unchanged behind "Details"', () => {
    const text = `Could not load servers: ${PROXY_PAGE}`;
    mountScreen(ErrorLine, { text, testid: 'e' });
    expect(q('e').textContent).toBe('Could not load servers: 502 Bad Gateway');
    expect(q('error-details')).toBeNull();
    expect(q('error-details-toggle').getAttribute('aria-label')).toBe('Details');
    click('error-details-toggle');
    expect(q('error-details').textContent).toBe(text);
    expect(q('error-details-toggle').getAttribute('aria-label')).toBe('Hide details');
    click('error-details-toggle');
    expect(q('error-details')).toBeNull();
  });
});

describe('error line in a report', () => {
  it('inline, a proxy page stays its first line within the run of text', () => {
    mountScreen(ErrorLine, { text: `Deploy failed: ${PROXY_PAGE}`, testid: 'e', inline: true });
    expect(q('e').tagName).toBe('SPAN');
    expect(q('e').textContent).toBe('Deploy failed: 502 Bad Gateway');
    click('error-details-toggle');
    expect(q('error-details').textContent).toBe(`Deploy failed: ${PROXY_PAGE}`);
  });
});

describe('new-server dialog', () => {
  it('a page answered by a proxy stays one line; closing clears the error from dialog and page', async () => {
    installShell({ list_servers: { servers: [] }, create_server: { reject: `create server failed: ${PROXY_PAGE}` } });
    settings.set(defaultSettings());
    session.set(player());
    mountScreen(AdminList);
    await settle();
    for (const close of ['new-cancel', 'new-close', 'escape', 'backdrop']) {
      click('admin-advanced');
      click('new-create');
      expect(q('new-error').textContent).toBe('Server name is required.');
      type('new-name', 'Survie');
      click('new-create');
      await settle();
      expect(q('new-error').textContent).toBe('Could not create server: create server failed: 502 Bad Gateway');
      // The error sits between the body and the actions, not in the page.
      expect(q('new-error').parentElement.className).toContain('modal');
      expect(q('admin-error')).toBeNull();
      if (close === 'escape')
        q('new-name').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      else if (close === 'backdrop') q('new-server-dialog').click();
      else q(close).click();
      flushSync();
      expect(q('new-server-dialog'), close).toBeNull();
      expect(q('admin-error'), close).toBeNull();
      expect(screen.target.textContent, close).not.toContain('Server name is required.');
      click('admin-advanced');
      expect(q('new-error'), close).toBeNull();
      click('new-cancel');
    }
  });
});

describe('server detail', () => {
  it('a failed save shows one bounded line above the buttons', async () => {
    const l = listing('s1');
    installShell({
      list_servers: { servers: [l] },
      fetch_manifest: { reject: 'x' },
      list_whitelist: [],
      list_admins: null,
      update_server: { reject: `update server failed: ${PROXY_PAGE}` },
    });
    settings.set(defaultSettings());
    session.set(player());
    adminServer.set(l);
    mountScreen(AdminDetail, { id: 's1', tab: 'overview' });
    await settle();
    click('detail-save');
    await settle();
    expect(all('detail-error')).toHaveLength(1);
    expect(q('detail-error').textContent).toBe('Save failed: update server failed: 502 Bad Gateway');
  });
});

describe('server browser', () => {
  function openBrowser(answers) {
    const shell = installShell({ load_settings: defaultSettings(), ...answers });
    session.set(player());
    sessionLoaded.set(true);
    mountScreen(Browser);
    return shell;
  }

  it('tells an empty directory from a search that matches nothing', async () => {
    openBrowser({ list_servers: { servers: [], fromCache: false, error: null } });
    await settle();
    expect(q('browser-empty').textContent).toBe('No servers listed yet.');
    removeShell();
    openBrowser({
      list_servers: { servers: [listing('a', { isOwner: false })], fromCache: false, error: null },
      fetch_manifest: { reject: 'x' },
    });
    await settle();
    type('browser-search', 'nothing like it');
    expect(q('browser-empty').textContent).toBe('No servers match your filters.');
  });

  it('a directory failure with a page shows the banner on one line', async () => {
    openBrowser({ list_servers: { servers: [], fromCache: true, error: `https://dir.test: ${PROXY_PAGE}` } });
    await settle();
    expect(q('directory-banner').textContent).toBe(
      'All directories unreachable — showing your last saved list. (https://dir.test: 502 Bad Gateway',
    );
    expect(q('directory-banner').className).toContain('warn-banner');
  });

  it('the add dialog forgets its error when it closes', async () => {
    openBrowser({
      list_servers: { servers: [], fromCache: false, error: null },
      add_manual_server: { reject: 'bad address' },
    });
    await settle();
    click('browser-add');
    click('add-submit');
    expect(q('add-error').textContent).toBe('Name and address are required.');
    click('add-cancel');
    click('browser-add');
    expect(q('add-error')).toBeNull();
    type('add-name', 'Mine');
    type('add-address', 'host');
    click('add-submit');
    await settle();
    expect(q('add-error').textContent).toBe('bad address');
  });

  it('a server icon that fails to load shows the initial letter', async () => {
    openBrowser({
      list_servers: { servers: [listing('a', { name: 'Zeta', isOwner: false })], fromCache: false, error: null },
      fetch_manifest: { address: '127.0.0.1', port: 25565, icon: 'https://img.test/broken.png', files: [] },
      fetch_status: null,
    });
    await settle();
    const icon = () => screen.target.querySelector('.server-icon');
    expect(icon().querySelector('img').getAttribute('src')).toBe('https://img.test/broken.png');
    icon().querySelector('img').dispatchEvent(new Event('error'));
    flushSync();
    expect(icon().querySelector('img')).toBeNull();
    expect(icon().textContent.trim()).toBe('Z');
  });
});

describe('admin pictures', () => {
  it('a failed row picture shows the initial, a failed banner preview the default banner', async () => {
    installShell({
      list_servers: { servers: [listing('s1', { name: 'Nord', bannerUrl: 'https://img.test/b.png' })] },
      list_whitelist: [],
    });
    settings.set(defaultSettings());
    session.set(player());
    mountScreen(AdminList);
    await settle();
    const icon = () => screen.target.querySelector('[data-testid="admin-row"] .icon');
    icon().querySelector('img').dispatchEvent(new Event('error'));
    flushSync();
    expect(icon().textContent.trim()).toBe('N');
    click('admin-advanced');
    type('new-banner', 'https://img.test/missing.png');
    q('new-banner-preview').dispatchEvent(new Event('error'));
    flushSync();
    expect(q('new-banner-preview')).toBeNull();
    expect(q('new-banner-default').className).toContain('default-banner');
    // Another address is tried afresh.
    type('new-banner', 'https://img.test/other.png');
    expect(q('new-banner-preview').getAttribute('src')).toBe('https://img.test/other.png');
  });
});
