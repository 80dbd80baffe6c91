'use strict';

// Many calls in flight at once: every Promise settles with its own tree's total, whatever the
// order in which the pool finishes them and however many threads it has.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeTempDir } = require('../js/support/fixture-tree');
const { runChild, assertCleanExit } = require('./support/run-child');
const { buildNumberedTrees } = require('./support/numbered-trees');

test("10,000 concurrent calls across 100 trees each give their tree's total", async (t) => {
  const parent = makeTempDir(t, 'dirtally-fault-');
  const trees = buildNumberedTrees(parent, 100);
  assert.equal(new Set(trees.map((tree) => tree.expected)).size, trees.length, 'totals must differ');
  for (const threads of [undefined, '1', '64']) {
    await t.test(`${threads ?? 'default'} worker threads`, async () => {
      const env = threads === undefined ? {} : { DIRTALLY_WORKER_THREADS: threads };
      const result = await runChild('concurrent-calls.js', { trees, calls: 10_000 }, { env, timeout: 120_000 });
      const report = assertCleanExit(result);
      assert.equal(result.stderr, '');
      assert.deepEqual(report.wrong, []);
      assert.equal(report.wrongCount, 0);
      assert.equal(report.descriptorsAfter, report.descriptorsBefore);
    });
  }
});
