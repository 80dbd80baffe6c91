'use strict';

// A computing task that ends by a fault: the walk of a chain of directories deeper than PATH_MAX
// fails, and writing its line to a full standard error (/dev/full) raises a fault instead of the
// usual rejection. The call rejects with "Panic in async function", the one worker thread that ran
// it keeps running, and later calls are served by it. Each case is a child process.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const { runFixture } = require('./fixtures/runtime-run-child');
const { makeTempDir, buildTree, makeLongChain } = require('./support/fixture-tree');

const FAILING_CALLS = 3;
const TRAVERSE_PREFIX = 'Failed to traverse directory: ';

// 50 levels of 100-byte names: more than 5000 bytes of path, beyond PATH_MAX (4096).
function makeTrees(t) {
  const failing = makeTempDir(t);
  makeLongChain(failing, { levels: 50, nameLength: 100 });
  const good = makeTempDir(t);
  const total = buildTree(good, { a: 1000, b: { c: 234 } });
  return { failing, good, total };
}

async function runFailingCalls(t, stderr) {
  const { failing, good, total } = makeTrees(t);
  const run = await runFixture('runtime-fault-recovery.js', {
    args: [failing, good, String(FAILING_CALLS)],
    variable: '1',
    stderr,
  });
  assert.equal(run.signal, null, run.stderr);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.reports.length, 1, run.stdout);
  const report = run.reports[0];
  assert.equal(report.workersBefore.length, 1);
  assert.deepEqual(report.workersAfter, report.workersBefore);
  assert.equal(report.total, String(total));
  return { report, stderr: run.stderr };
}

describe('a computing task that ends by a fault', () => {
  it('with standard error full, rejects with "Panic in async function" and leaves its worker running', async (t) => {
    const devFull = fs.openSync('/dev/full', 'w');
    t.after(() => fs.closeSync(devFull));
    const { report } = await runFailingCalls(t, devFull);
    assert.deepEqual(
      report.rejections,
      Array(FAILING_CALLS).fill({ code: 'GenericFailure', message: 'Panic in async function' }),
    );
  });

  it('with standard error writable, the same walk rejects with its error and writes it', async (t) => {
    const { report, stderr } = await runFailingCalls(t, 'pipe');
    const [first] = report.rejections;
    assert.equal(first.code, 'GenericFailure');
    assert.ok(first.message.startsWith(TRAVERSE_PREFIX), first.message);
    assert.match(first.message, /File name too long/);
    assert.deepEqual(report.rejections, Array(FAILING_CALLS).fill(first));
    const description = first.message.slice(TRAVERSE_PREFIX.length);
    assert.equal(stderr, `error: ${description}\n`.repeat(FAILING_CALLS));
  });
});
