import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { rewriteFontSheet } from './tools/font_faces.js';
import { buildIconSubset } from './tools/icon_subset.js';

// The maker's addresses and the avatar service have one source, the back
// end's endpoint record: the contract carries its defaults, so a deployer
// sets them once.
const endpointsModuleId = 'virtual:tarnavel-endpoints';

function endpointsModule() {
  const resolved = '\0' + endpointsModuleId;
  return {
    name: 'tarnavel-endpoints',
    resolveId: (source) => (source === endpointsModuleId ? resolved : null),
    load(id) {
      if (id !== resolved) return null;
      this.addWatchFile(contractFile);
      return `export default ${JSON.stringify(readContract().endpoints)};`;
    },
  };
}

// The command names, arguments and result shapes, the event names and
// payload shapes, the default settings,
// the launch options' fields and the endpoints come from the back end's own
// records: the build's page_contract
// program writes them (TARNAVEL_PAGE_CONTRACT names the file; the default
// preset's build folder otherwise), and the page imports them from here.
const contractFile =
  process.env.TARNAVEL_PAGE_CONTRACT || fileURLToPath(new URL('../build/default/page-contract.json', import.meta.url));
const contractModuleId = 'virtual:tarnavel-contract';

function readContract() {
  let text;
  try {
    text = readFileSync(contractFile, 'utf8');
  } catch (e) {
    throw new Error(
      `${contractFile}: the page's contract is missing (${e.code ?? e.message}); ` +
        'build it with `cmake --build build/default --target page_contract_json`, or set TARNAVEL_PAGE_CONTRACT',
      { cause: e },
    );
  }
  const contract = JSON.parse(text);
  for (const key of [
    'commands',
    'commandArgs',
    'commandResults',
    'events',
    'eventPayloads',
    'settingsDefaults',
    'launchOptionFields',
    'endpoints',
    'failureKinds',
    'loaders',
  ]) {
    if (!(key in contract)) throw new Error(`${contractFile}: no ${key}`);
  }
  return contract;
}

function contractModule() {
  const resolved = '\0' + contractModuleId;
  return {
    name: 'tarnavel-contract',
    resolveId: (source) => (source === contractModuleId ? resolved : null),
    load(id) {
      if (id !== resolved) return null;
      this.addWatchFile(contractFile);
      // One export per part, so the bundle keeps only the parts the page uses
      // (the argument specs serve the command wrappers' checks; the result
      // and payload shapes serve the tests and stay out of the bundle).
      return Object.entries(readContract())
        .map(([key, value]) => `export const ${key} = ${JSON.stringify(value)};`)
        .join('\n');
    },
  };
}

// The shipped text font's faces block instead of swapping (a face still
// loading draws nothing for a moment rather than a fallback face first), and
// each subset's face takes only its own characters.
function textFontFaces() {
  return {
    name: 'tarnavel-text-font-faces',
    enforce: 'pre',
    transform(code, id) {
      const path = id.split('?')[0];
      if (!/[\\/]@fontsource[\\/]inter[\\/][^\\/]+\.css$/.test(path)) return null;
      return { code: rewriteFontSheet(code, path), map: null };
    },
  };
}

// The icon set's style sheet, as the page imports it, is answered with one
// cut to the icons the page's sources use (see tools/icon_subset.js).
function iconSubset() {
  const request = '@tabler/icons-webfont/dist/tabler-icons.css';
  const dist = fileURLToPath(new URL('node_modules/@tabler/icons-webfont/dist/', import.meta.url));
  let cut = null;
  return {
    name: 'tarnavel-icon-subset',
    enforce: 'pre',
    resolveId(source) {
      if (source !== request) return null;
      cut ??= buildIconSubset({
        root: fileURLToPath(new URL('.', import.meta.url)),
        sheet: `${dist}tabler-icons.css`,
        font: `${dist}fonts/tabler-icons.ttf`,
        cacheDir: fileURLToPath(new URL('node_modules/.cache/tarnavel-icons/', import.meta.url)),
      });
      return cut.sheet;
    },
  };
}

// The page names the font files of its first screen for preloading, so
// they are fetched while the script bundle loads rather than after it runs.
// The addresses are those the style sheet uses, so the preloaded files are
// the ones the faces take.
function preloadFirstFonts() {
  const wanted = [/^assets\/tabler-icons-[\w-]+\.ttf$/, /^assets\/inter-latin-[4-9]00-normal-[\w-]+\.woff2$/];
  return {
    name: 'tarnavel-preload-first-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const files = Object.keys(ctx.bundle ?? {})
          .filter((f) => wanted.some((w) => w.test(f)))
          .sort();
        return files.map((f) => ({
          tag: 'link',
          injectTo: 'head',
          attrs: {
            rel: 'preload',
            as: 'font',
            type: f.endsWith('.ttf') ? 'font/ttf' : 'font/woff2',
            crossorigin: '',
            href: `/${f}`,
          },
        }));
      },
    },
  };
}

// The build output becomes the executable's embedded asset table, so it has
// to be self-contained: one bundle, one style sheet, no inline scripts.
export default defineConfig({
  plugins: [endpointsModule(), contractModule(), textFontFaces(), iconSubset(), preloadFirstFonts(), svelte()],
  // Files copied as they are to the output root (the pattern tile).
  publicDir: 'assets',
  server: { host: '127.0.0.1', port: 1421, strictPort: true },
  build: {
    outDir: process.env.TARNAVEL_FRONTEND_OUT || 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: 'es2022',
  },
  // Unit tests of the page run in a simulated DOM with Svelte's browser build.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.js'],
  },
});
