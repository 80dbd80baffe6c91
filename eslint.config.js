'use strict';

// ESLint for all of the package's JavaScript: entry points, command, tests, benchmark. The
// recommended rules, and two more that catch mistakes the code already guards against; the
// layout is left to the authors.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  { ignores: ['build/', 'build-*/', 'node_modules/', 'bench/results/'] },
  js.configs.recommended,
  { rules: { 'no-unused-expressions': 'error', 'no-new-wrappers': 'error' } },
  {
    files: ['**/*.js', '**/*.cjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'commonjs', globals: globals.node },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.node },
  },
];
