import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The build output becomes the executable's embedded asset table, so it has
// to be self-contained: one bundle, one style sheet, no inline scripts.
export default defineConfig({
  plugins: [svelte()],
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
