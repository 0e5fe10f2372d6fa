// The page's lint: the recommended JavaScript and Svelte rules, for the
// browser modules of the page, the Node modules of its build tools and the
// vitest files.
import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...svelte.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true }],
      // A value set before a try and again in its catch reads as the default
      // it is; not a fault.
      'no-useless-assignment': 'off',
      // '\n' inside a <pre> keeps the markup on one line.
      'svelte/no-useless-mustaches': ['error', { ignoreStringEscape: true }],
    },
  },
  { files: ['tools/**', 'vite.config.js', 'tests/**'], languageOptions: { globals: { ...globals.node } } },
];
