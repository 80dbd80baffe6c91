'use strict';

// Trees far deeper than the walker keeps directories open for: the walk holds at most 10 handles
// at any moment (sampled from outside while it runs), its memory does not come from the stack,
// and a tree whose paths outgrow PATH_MAX fails cleanly, naming the first directory it cannot open.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeTempDir, makeLongChain } = require('../js/support/fixture-tree');
const { runChild, assertCleanExit } = require('./support/run-child');
const { sampleDescriptors } = require('./support/sample-descriptors');

const openDirectoryLimit = 10;
const pathMax = 4096; // with its terminating NUL

// Runs the walks in a child while sampling the child's handles under `root`.
async function walkWhileSampling(root, walks) {
  let sampler;
  const result = await runChild(
    'repeated-walks.js',
    { root, walks },
    {
      timeout: 120_000,
      onSpawn: (child) => {
        sampler = sampleDescriptors(child.pid, root);
      },
    },
  );
  return { result, report: assertCleanExit(result), sampled: sampler.stop() };
}

test('walks of very deep trees', async (t) => {
  await t.test('10,000 levels: fails with ENAMETOOLONG on the first directory past PATH_MAX', async (t) => {
    const root = makeTempDir(t, 'dirtally-fault-');
    makeLongChain(root, { levels: 10_000, nameLength: 1, fileName: 'bottom', fileSize: 1 });
    // The first directory whose path no longer fits: root, then "/d" once per level.
    const levels = Math.ceil((pathMax - root.length) / 2);
    const failing = root + '/d'.repeat(levels);
    const description = `IO error for operation on ${failing}: File name too long (os error 36)`;
    const walks = 6;
    const { result, report, sampled } = await walkWhileSampling(root, walks);
    t.diagnostic(`fails at depth ${levels}; samples: ${JSON.stringify(sampled)}`);
    assert.deepEqual(report.outcomes, {
      [`rejected GenericFailure Failed to traverse directory: ${description}`]: walks,
    });
    assert.equal(result.stderr, `error: ${description}\n`.repeat(walks));
    assert.ok(sampled.withHandles > 0, 'no sample caught the walk holding a handle');
    assert.ok(sampled.max <= openDirectoryLimit, `${sampled.max} handles open at once`);
  });

  await t.test('1,500 levels within PATH_MAX, a file at each: the exact total', async (t) => {
    const root = makeTempDir(t, 'dirtally-fault-');
    let directory = root;
    let expected = 0n;
    for (let level = 0; level < 1500; level++) {
      directory = path.join(directory, 'd');
      fs.mkdirSync(directory);
      fs.writeFileSync(path.join(directory, 'f'), Buffer.alloc(level % 13));
      expected += BigInt(level % 13);
    }
    const walks = 6;
    const { result, report, sampled } = await walkWhileSampling(root, walks);
    t.diagnostic(`samples: ${JSON.stringify(sampled)}`);
    assert.deepEqual(report.outcomes, { [`total bigint ${expected}`]: walks });
    assert.equal(result.stderr, '');
    assert.ok(sampled.withHandles > 0, 'no sample caught the walk holding a handle');
    assert.ok(sampled.max <= openDirectoryLimit, `${sampled.max} handles open at once`);
  });
});
