'use strict';

// Walks and scans of a tree that another process keeps changing (files and directories created,
// removed and renamed, directories swapped for symbolic links and files): every call settles with a
// total or one of the rejection forms, no link is followed, nothing crashes, and the walking process
// keeps no descriptor.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeTempDir, buildTree } = require('../js/support/fixture-tree');
const { runChild, assertCleanExit } = require('./support/run-child');
const { forkChurner } = require('./support/fork-churner');

const walks = 1000;
const trapSize = 2 ** 40;

// Beside the parts that change: `stable`, never touched, and `deep`, a chain of 12 directories
// (more than a walk keeps open) with a changing area at its end.
function buildChurnTree(root) {
  const stableTotal = buildTree(root, { stable: { a: 100, b: { c: 200, d: { e: 300 } } } });
  let deep = path.join(root, 'deep');
  for (let level = 0; level < 12; level++) {
    deep = path.join(deep, `l${level}`);
    fs.mkdirSync(deep, { recursive: true });
    fs.writeFileSync(path.join(deep, 'keep'), Buffer.alloc(level));
  }
  const areas = [path.join(root, 'churn'), path.join(deep, 'churn')];
  for (const area of areas) fs.mkdirSync(area);
  return { stableTotal, areas };
}

// Starts the churning process, runs `child` against the tree and stops the churner; returns the
// child's run.
async function underChurn(t, child) {
  const root = makeTempDir(t, 'dirtally-fault-');
  const { stableTotal, areas } = buildChurnTree(root);
  const flip = path.join(root, 'flip');
  const trap = makeTempDir(t, 'dirtally-fault-trap-');
  fs.writeFileSync(path.join(trap, 'huge'), '');
  fs.truncateSync(path.join(trap, 'huge'), trapSize);
  const churner = forkChurner({ areas, flip, flipTarget: path.join(root, 'stable'), trap, seed: 20240607 });
  await churner.ready;
  try {
    return await runChild(
      child,
      {
        root,
        stableTotal: String(stableTotal),
        trapSize: String(trapSize),
        targets: [root, areas[0], path.join(areas[0], 's0'), path.join(areas[1], 's1'), flip, path.join(root, 'deep')],
        walks,
        concurrency: 25,
      },
      { timeout: 180_000 },
    );
  } finally {
    const churned = await churner.stop();
    assert.equal(churned.signal, null, churned.stderr);
    assert.equal(churned.status, 0, churned.stderr);
    t.diagnostic(`changes made: ${churned.report?.changes}`);
  }
}

test(`${walks} walks while another process changes the tree`, async (t) => {
  const walked = await underChurn(t, 'walks-under-churn.js');
  const report = assertCleanExit(walked);
  t.diagnostic(
    `outcomes: ${JSON.stringify(report.kinds)}; traversal errors by number: ${JSON.stringify(report.errorNumbers)}`,
  );
  assert.deepEqual(report.unexpected, []);
  assert.equal(report.unexpectedCount, 0);
  const settled = Object.values(report.kinds).reduce((sum, count) => sum + count, 0);
  assert.equal(settled, walks);
  assert.ok(report.kinds.total > 0, 'no walk succeeded');
  assert.equal(report.descriptorsAfter, report.descriptorsBefore);
  // One standard-error line per failed walk, each the failure's description.
  const lines = walked.stderr.split('\n').filter((line) => line !== '');
  assert.ok(
    lines.every((line) => line.startsWith('error: ')),
    walked.stderr.slice(0, 2000),
  );
  assert.equal(lines.length, report.kinds.traversal ?? 0);
});

test(`${walks} scans while another process changes the tree`, async (t) => {
  const scanned = await underChurn(t, 'scans-under-churn.js');
  const report = assertCleanExit(scanned);
  t.diagnostic(`outcomes: ${JSON.stringify(report.kinds)}`);
  assert.deepEqual(report.unexpected, []);
  assert.equal(report.unexpectedCount, 0);
  const settled = Object.values(report.kinds).reduce((sum, count) => sum + count, 0);
  assert.equal(settled, walks);
  assert.ok((report.kinds.scan ?? 0) > 0, 'no scan succeeded');
  assert.equal(report.descriptorsAfter, report.descriptorsBefore);
  assert.equal(scanned.stderr, '');
});
