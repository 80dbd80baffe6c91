'use strict';

// Environments torn down in a storm: 200 Workers, each starting 200 scans and calling process.exit
// within 5 ms. Scans complete while their Worker goes, so settlements are queued for environments
// that are being freed; none may be touched then. The sanitizer run (test/sanitizers/run-asan.sh)
// runs this file too, where a use after free ends the process with a report.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeTempDir, buildTree } = require('../js/support/fixture-tree');
const { runChild, assertCleanExit } = require('./support/run-child');

test('200 Workers that exit while their 200 scans each settle, end cleanly with their codes', async (t) => {
  const root = makeTempDir(t, 'dirtally-fault-');
  buildTree(root, { a: 1, b: { c: 2 } });
  const result = await runChild(
    'exit-storm.js',
    { root, workers: 200, scansPerWorker: 200, concurrent: 8 },
    { timeout: 300_000 },
  );
  const report = assertCleanExit(result);
  assert.equal(result.stderr, '');
  assert.deepEqual(report, { workers: 200, wrongCodes: [] });
});
