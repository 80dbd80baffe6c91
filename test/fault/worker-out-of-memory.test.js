'use strict';

// Memory running out on a pool worker: the scan that met it rejects with ENOMEM, and the process
// lives on, its pool still serving calls. The allocations fail through a preloaded shim
// (support/failing-worker-allocations.c) on the worker threads only, the first `failures` of them:
// the failed allocation, the exception it throws (served by the C++ runtime's emergency pool) and
// then whatever the worker allocates next, which at a worker's first exception was its
// thread-local block, allocated on first use by the C library, which aborts when it cannot.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { makeTempDir, buildTree } = require('../js/support/fixture-tree');
const { runWithAddon } = require('../js/support/child-process');

const code = (root) => `
  const fs = require('node:fs');
  const root = ${JSON.stringify(root)};
  (async () => {
    const failed = await addon.scanFolder(root, { depth: Infinity }).then(
      (scan) => ({ resolved: String(scan.bytes) }),
      (error) => ({ code: error.code, syscall: error.syscall }),
    );
    const later = String((await addon.scanFolder(root, { depth: Infinity })).bytes);
    const total = String(await addon.getFolderSize(root));
    const statted = (await fs.promises.stat(root)).isDirectory();
    console.log(JSON.stringify({ failed, later, total, statted }));
  })();
`;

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

    for (const failures of [3, 4]) {
      await t.test(`the first ${failures} allocations on the worker fail`, async () => {
        const result = await runWithAddon(code(root), {
          env: {
            DIRTALLY_WORKER_THREADS: '1',
            DIRTALLY_TEST_FAILED_ALLOCATIONS: String(failures),
            LD_PRELOAD: shim,
          },
        });
        const context = `status ${result.status}, signal ${result.signal}\n${result.stderr.slice(0, 2000)}`;
        assert.equal(result.signal, null, context);
        assert.equal(result.status, 0, context);
        assert.deepEqual(result.reports, [
          { failed: { code: 'ENOMEM', syscall: 'scandir' }, later: expected, total: expected, statted: true },
        ]);
      });
    }
  },
);
