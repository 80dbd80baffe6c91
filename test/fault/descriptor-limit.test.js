'use strict';

// Walks that run out of descriptors: under `ulimit -n 64`, with 16 pool threads each walking a
// deep tree (up to 10 handles a walk), some walks find no descriptor left. They must fail cleanly
// with EMFILE, leave nothing open, and walks made afterwards must succeed.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeTempDir } = require('../js/support/fixture-tree');
const { runChild, assertCleanExit } = require('./support/run-child');
const { buildDeepWideTree } = require('./support/deep-wide-tree');

const descriptorLimit = 64;

test('walks beyond the descriptor limit fail with EMFILE and leak nothing', async (t) => {
  const parent = makeTempDir(t, 'dirtally-fault-');
  const trees = [];
  for (let i = 0; i < 4; i++) {
    const root = path.join(parent, `tree-${i}`);
    fs.mkdirSync(root);
    trees.push({ root, expected: String(buildDeepWideTree(root, { levels: 30, filesPerLevel: 10 })) });
  }
  const result = await runChild(
    'limited-descriptors.js',
    { trees, callsPerRound: 64, rounds: 10 },
    {
      descriptorLimit,
      env: { DIRTALLY_WORKER_THREADS: '16' },
      timeout: 120_000,
    },
  );
  const report = assertCleanExit(result);
  t.diagnostic(`rounds: ${report.rounds}; outcomes: ${JSON.stringify(report.counts)}`);
  assert.equal(report.limit, descriptorLimit);
  assert.deepEqual(report.unexpected, []);
  assert.equal(report.unexpectedCount, 0);
  assert.ok(report.counts.emfile > 0, 'no walk ran out of descriptors: the test does not reach its case');
  assert.equal(report.descriptorsAfter, report.descriptorsBefore);
  assert.deepEqual(
    report.later,
    trees.map(() => true),
  );
  const lines = result.stderr.split('\n').filter((line) => line !== '');
  assert.equal(lines.length, report.counts.emfile, result.stderr.slice(0, 2000));
  for (const line of lines) {
    assert.match(line, /^error: IO error for operation on .+: Too many open files \(os error 24\)$/);
  }
});
