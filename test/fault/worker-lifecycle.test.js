'use strict';

// Environments that end while calls are in flight: Workers terminated mid-call, Workers and the main
// thread calling process.exit. Each run is a separate process that must end by itself, without a
// signal, with the expected code and nothing on standard error. Calls are getFolderSize walks, or
// scans with a progress timer, an abort listener and children.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeTempDir } = require('../js/support/fixture-tree');
const { runChild, assertCleanExit } = require('./support/run-child');
const { buildWideTree } = require('./support/wide-tree');

test('Workers ended while their calls are in flight', async (t) => {
  const root = makeTempDir(t, 'dirtally-fault-');
  const expected = buildWideTree(root);

  for (const kind of ['getFolderSize', 'scan']) {
    await t.test(`50 Workers in a row, terminated mid-call after varying delays (${kind})`, async () => {
      const result = await runChild(
        'terminated-workers.js',
        {
          root,
          expected: String(expected),
          workers: 50,
          callsPerWorker: 40,
          kind,
        },
        { timeout: 120_000 },
      );
      const report = assertCleanExit(result);
      assert.equal(result.stderr, '');
      assert.equal(report.wrongTotals, 0);
      assert.equal(report.last, String(expected));
      if (report.inFlight > 0) assert.deepEqual(report.inFlightExitCodes, [1]);
      for (const code of report.otherExitCodes) assert.ok(code === 0 || code === 1, `exit code ${code}`);
      assert.ok(report.inFlight >= 1, `no Worker had calls in flight when terminated: ${JSON.stringify(report)}`);
      t.diagnostic(`${kind}: terminated with calls in flight: ${report.inFlight} of ${report.workers}`);
    });
  }

  for (const kind of ['getFolderSize', 'scan']) {
    await t.test(`process.exit inside Workers with calls in flight (${kind})`, async () => {
      const result = await runChild(
        'exiting-workers.js',
        {
          root,
          expected: String(expected),
          workers: 12,
          callsPerWorker: 40,
          kind,
        },
        { timeout: 120_000 },
      );
      const report = assertCleanExit(result);
      assert.equal(result.stderr, '');
      assert.deepEqual(report, { workers: 12, wrongCodes: 0, inFlight: report.inFlight, wrongTotals: 0 });
      t.diagnostic(`${kind}: exited with calls in flight: ${report.inFlight} of ${report.workers}`);
    });
  }
});

test('process.exit on the main thread with calls in flight ends promptly with its code', async (t) => {
  const root = makeTempDir(t, 'dirtally-fault-');
  buildWideTree(root);
  const cases = [];
  for (const when of ['at-once', 'timer', 'first-settlement', 'worker-busy']) {
    for (const threads of ['1', '4', undefined]) {
      for (const kind of ['getFolderSize', 'scan']) cases.push({ when, threads, kind });
    }
  }
  for (const [index, { when, threads, kind }] of cases.entries()) {
    const code = 3 + index;
    await t.test(`${when}, ${threads ?? 'default'} worker threads, ${kind}`, async () => {
      const env = threads === undefined ? {} : { DIRTALLY_WORKER_THREADS: threads };
      const result = await runChild(
        'exit-with-calls.js',
        { root, calls: 500, code, when, kind },
        { env, timeout: 30_000 },
      );
      assertCleanExit(result, code);
      assert.equal(result.stderr, '');
    });
  }
});
