'use strict';

// Memory running out on a pool worker: the call that met it settles (a scan rejects with ENOMEM,
// getFolderSize with its out-of-memory text, or either resolves when only memory it could do
// without ran out), never hangs, and the process lives on, its pool still serving calls. The
// allocations fail through a preloaded shim (support/failing-worker-allocations.c) on the worker
// threads only, the first `failures` of them:
// the failed allocation, the exception it throws (served by the C++ runtime's emergency pool) and
// then whatever the worker allocates next, which at a worker's first exception was its
// thread-local block, allocated on first use by the C library, which aborts when it cannot.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { makeTempDir, buildTree } = require('../js/support/fixture-tree');
const { runWithAddon } = require('../js/support/child-process');

// The first call, then the same call again until one resolves: each failed call uses up at least
// one of the failures, so at most `failures` of them fail. Every call must settle.
const retried = (call, rejection) => `
  const retried = async () => {
    const rejections = [];
    for (;;) {
      const outcome = await ${call}.then((value) => ({ value }), (error) => ({ error }));
      if ('value' in outcome) return { rejections, value: outcome.value };
      rejections.push((${rejection})(outcome.error));
    }
  };
`;

const code = (root) => `
  const fs = require('node:fs');
  const root = ${JSON.stringify(root)};
  ${retried('addon.scanFolder(root, { depth: Infinity })', '(error) => ({ code: error.code, syscall: error.syscall })')}
  (async () => {
    const { rejections, value } = await retried();
    const later = String(value.bytes);
    const total = String(await addon.getFolderSize(root));
    const statted = (await fs.promises.stat(root)).isDirectory();
    console.log(JSON.stringify({ rejections, later, total, statted }));
  })();
`;

// getFolderSize first, so that the failed allocations are the ones its two tasks make.
const sizeFirst = (root) => `
  const root = ${JSON.stringify(root)};
  ${retried('addon.getFolderSize(root)', '(error) => error.message')}
  (async () => {
    const { rejections, value } = await retried();
    const total = String(value);
    const later = String((await addon.scanFolder(root, { depth: Infinity })).bytes);
    console.log(JSON.stringify({ rejections, later, total }));
  })();
`;

// getFolderSize's rejections when memory runs out: in the walk (a fault of its computing task, as
// its watcher reports one) or in the settlement itself.
const OUT_OF_MEMORY_TEXTS = ['getFolderSize failed: out of memory', 'Panic in async function'];

// Enough failures to reach every allocation a call makes on a worker, up to its settlement.
const FAILURE_COUNTS = [3, 4, 5, 6, 7, 8, 9, 10, 11, 12];

const shimEnvironment = (shim, failures) => ({
  DIRTALLY_WORKER_THREADS: '1',
  DIRTALLY_TEST_FAILED_ALLOCATIONS: String(failures),
  LD_PRELOAD: shim,
});

// AddressSanitizer brings its own allocator, which the shim would not replace.
const sanitized = (process.env.LD_PRELOAD ?? '').includes('asan');

test(
  'a scan out of memory on a worker rejects with ENOMEM',
  { skip: sanitized && 'under AddressSanitizer' },
  async (t) => {
    const build = makeTempDir(t, 'dirtally-shim-');
    const shim = path.join(build, 'failing-worker-allocations.so');
    const source = path.join(__dirname, 'support', 'failing-worker-allocations.c');
    execFileSync('cc', ['-O2', '-shared', '-fPIC', '-o', shim, source]);
    const root = makeTempDir(t, 'dirtally-fault-');
    const expected = String(buildTree(root, { a: 10, b: { c: 20, d: { e: 30 } } }));

    for (const failures of FAILURE_COUNTS) {
      await t.test(`the first ${failures} allocations on the worker fail`, async () => {
        const result = await runWithAddon(code(root), { env: shimEnvironment(shim, failures) });
        const context = `status ${result.status}, signal ${result.signal}\n${result.stderr.slice(0, 2000)}`;
        assert.equal(result.signal, null, context);
        assert.equal(result.status, 0, context);
        assert.equal(result.reports.length, 1, context);
        const [{ rejections, ...rest }] = result.reports;
        if (failures <= 4) assert.ok(rejections.length >= 1, context);
        assert.ok(rejections.length <= failures, context);
        for (const rejection of rejections) assert.deepEqual(rejection, { code: 'ENOMEM', syscall: 'scandir' });
        assert.deepEqual(rest, { later: expected, total: expected, statted: true });
      });
    }

    for (const failures of FAILURE_COUNTS) {
      await t.test(`getFolderSize settles when the first ${failures} allocations fail`, async () => {
        const result = await runWithAddon(sizeFirst(root), { env: shimEnvironment(shim, failures) });
        const context = `status ${result.status}, signal ${result.signal}\n${result.stderr.slice(0, 2000)}`;
        assert.equal(result.signal, null, context);
        assert.equal(result.status, 0, context);
        assert.equal(result.reports.length, 1, context);
        const [{ rejections, ...rest }] = result.reports;
        assert.ok(rejections.length <= failures, context);
        for (const rejection of rejections) assert.ok(OUT_OF_MEMORY_TEXTS.includes(rejection), rejection);
        assert.deepEqual(rest, { later: expected, total: expected });
      });
    }
  },
);
