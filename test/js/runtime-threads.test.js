'use strict';

// The worker threads as the kernel shows them: all started by the first load, each named
// "dirtally-walk-w", as many as the worker count; no later load in another environment and no call
// starts another. Each case runs in a child process of its own.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { runFixture } = require('./fixtures/runtime-run-child');
const { ownProcessors } = require('./fixtures/runtime-processors');
const { WORKER_THREAD_NAME } = require('./fixtures/runtime-threads');
const { makeTempDir, buildTree } = require('./support/fixture-tree');

function onlyReport(run) {
  assert.equal(run.signal, null, run.stderr);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stderr, '');
  assert.equal(run.reports.length, 1, run.stdout);
  return run.reports[0];
}

describe('worker thread names', () => {
  const processors = ownProcessors();
  const cases = [
    { label: 'DIRTALLY_WORKER_THREADS=2', options: { variable: '2' }, workers: 2 },
    {
      label: 'DIRTALLY_WORKER_THREADS=5 on one processor',
      options: { variable: '5', cpus: processors.slice(0, 1) },
      workers: 5,
    },
    {
      label: 'pinned to two processors',
      options: { cpus: processors.slice(0, 2) },
      workers: 2,
      skip: processors.length < 2,
    },
  ];
  for (const { label, options, workers, skip } of cases) {
    it(`${label}: the load starts ${workers} threads, each shown as ${WORKER_THREAD_NAME}`, { skip }, async () => {
      const { error, startedThreadNames } = onlyReport(await runFixture('runtime-load-report.js', options));
      assert.equal(error, null);
      assert.deepEqual(startedThreadNames, Array(workers).fill(WORKER_THREAD_NAME));
    });
  }
});

describe('threads started once per process', () => {
  it('a second environment that loads the add-on and makes a call starts no thread', async (t) => {
    const root = makeTempDir(t);
    const total = buildTree(root, { a: 100, b: { c: 23 } });
    const report = onlyReport(await runFixture('runtime-second-environment.js', { args: [root], variable: '3' }));
    assert.equal(report.totalInWorker, String(total));
    assert.equal(report.workersAfterFirstLoad.length, 3);
    assert.deepEqual(report.workersAfterSecondLoad, report.workersAfterFirstLoad);
    assert.equal(report.threadsAddedByLoadingWorker, report.threadsAddedByControlWorker);
  });

  it('a thousand calls start no thread and end none', async (t) => {
    const root = makeTempDir(t);
    const total = buildTree(root, { a: { b: 7, c: { d: 8 } } });
    const report = onlyReport(await runFixture('runtime-many-calls.js', { args: [root], variable: '2' }));
    assert.deepEqual(report.totals, [String(total)]);
    assert.equal(report.workersBeforeCalls.length, 2);
    assert.deepEqual(report.workersAfterCalls, report.workersBeforeCalls);
    assert.equal(report.threadCountAfter, report.threadCountBefore);
  });
});
