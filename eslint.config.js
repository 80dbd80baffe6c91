'use strict';

// ESLint for all of the package's JavaScript: entry points, command, tests, benchmark. The
// recommended rules, and two more that catch mistakes the code already guards against; the
// layout is left to the authors.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  { ignores: ['build/', 'build-*/', 'node_modules/', 'bench/results/'] },
  js.configs.recommended,
  {
    rules: {
      'no-unused-expressions': 'error',
      'no-new-wrappers': 'error',
      // `const { dropped, ...kept } = value` is how a copy leaves out a property.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
    },
  },
  // The command's tests read what a terminal was sent: escape sequences are what they check.
  { files: ['test/js/cli*.test.js'], rules: { 'no-control-regex': 'off' } },
  {
    files: ['**/*.js', '**/*.cjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'commonjs', globals: globals.node },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.node },
  },
];
