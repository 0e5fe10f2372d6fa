import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The build output becomes the executable's embedded asset table, so it has
// to be self-contained: one bundle, one style sheet, no inline scripts.
export default defineConfig({
  plugins: [svelte()],
  server: { host: '127.0.0.1', port: 1421, strictPort: true },
  build: {
    outDir: process.env.TARNAVEL_FRONTEND_OUT || 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: 'es2022',
  },
});
