'use strict';

// Aborts (before the call, at once, mid-scan) and progress reports (their rate, their values, none
// after the settlement, none at all without onProgress).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { scanFolder } = require('../..');
const { makeTempDir, buildTree } = require('./support/fixture-tree');
const { runChild, assertCleanExit } = require('../fault/support/run-child');
const { countDescriptors } = require('../fault/support/descriptors');

function buildBusyTree(root) {
  const description = {};
  for (let d = 0; d < 60; d++) {
    const files = {};
    for (let f = 0; f < 50; f++) files[`f${f}`] = 1;
    description[`d${d}`] = { ...files, sub: { ...files } };
  }
  buildTree(root, description);
  return { files: 6000, directories: 121 };
}

function assertAbortError(error, reason) {
  assert.ok(error instanceof Error);
  assert.equal(error.name, 'AbortError');
  assert.equal(error.code, 'ABORT_ERR');
  assert.equal(error.message, 'The operation was aborted');
  assert.equal(error.cause, reason);
}

test('an aborted scan rejects with an AbortError whose cause is the reason, and leaves nothing open', async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-abort-');
  buildBusyTree(root);
  const before = countDescriptors();
  await t.test('already aborted at the call: rejects, nothing starts', async () => {
    for (const reason of [new Error('stop'), 'a string reason', undefined]) {
      const controller = new AbortController();
      controller.abort(reason);
      const expected = controller.signal.reason;
      const pending = scanFolder(root, { signal: controller.signal, onProgress: () => assert.fail('no progress') });
      assert.ok(pending instanceof Promise);
      assertAbortError(await pending.catch((error) => error), expected);
    }
  });
  await t.test('aborted right after the call and at moments during the scan', async () => {
    const delays = [null, 0, 1, 2, 5, 10];
    // A scan that follows links is a stream underneath: it stops as well.
    for (const [threads, followLinks] of [
      [1, false],
      [4, false],
      [undefined, false],
      [1, true],
      [undefined, true],
    ]) {
      for (const delay of delays) {
        const controller = new AbortController();
        const pending = scanFolder(root, { signal: controller.signal, threads, depth: 2, followLinks });
        const reason = new Error(`after ${delay}`);
        if (delay === null) controller.abort(reason);
        else setTimeout(() => controller.abort(reason), delay);
        const outcome = await pending.catch((error) => error);
        // A scan may end before a late abort; then it resolves with the whole tree.
        if (outcome instanceof Error) assertAbortError(outcome, reason);
        else assert.equal(outcome.files, 6000);
      }
    }
    // A scan following links is a stream, whose tasks close what they hold a moment after a
    // cancellation settles.
    const patience = Date.now() + 10_000;
    while (countDescriptors() !== before && Date.now() < patience)
      await new Promise((resolve) => setImmediate(resolve));
    assert.equal(countDescriptors(), before);
  });
  await t.test('an abort after the settlement changes nothing', async () => {
    const controller = new AbortController();
    const scan = await scanFolder(root, { signal: controller.signal });
    controller.abort();
    assert.equal(scan.files, 6000);
  });
});

test('progress: on the JavaScript thread about ten times a second, growing, never after the settlement', async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-progress-');
  const shape = buildBusyTree(root);
  const result = await runChild(
    'progress-under-load.js',
    { root: path.resolve(root), others: 40 },
    {
      env: { DIRTALLY_WORKER_THREADS: '1' },
    },
  );
  const { settledAt, reports, final, sizes } = assertCleanExit(result);
  t.diagnostic(`${reports.length} reports in ${Math.round(settledAt)} ms`);
  assert.deepEqual(final, { bytes: '6000', files: shape.files, directories: shape.directories });
  assert.ok(reports.length >= 2, `only ${reports.length} reports in ${settledAt} ms: the scan did not run long enough`);
  assert.ok(reports.length <= Math.ceil(settledAt / 90) + 1, `${reports.length} reports in ${settledAt} ms`);
  for (const [index, report] of reports.entries()) {
    assert.equal(report.bigint, true);
    assert.ok(report.at < settledAt, 'a report came after the settlement');
    assert.ok(report.files <= shape.files && report.directories <= shape.directories);
    // Each size grows towards the scan's own total and never past it.
    for (const size of ['apparentBytes', 'diskBytes']) assert.ok(BigInt(report[size]) <= BigInt(sizes[size]), size);
    if (index > 0) {
      const previous = reports[index - 1];
      assert.ok(report.at - previous.at >= 80, 'two reports came closer than the interval');
      assert.ok(BigInt(report.bytes) >= BigInt(previous.bytes) && report.files >= previous.files);
      assert.ok(BigInt(report.diskBytes) >= BigInt(previous.diskBytes));
      assert.ok(BigInt(report.apparentBytes) >= BigInt(previous.apparentBytes));
      assert.ok(report.directories >= previous.directories);
    }
  }
});
