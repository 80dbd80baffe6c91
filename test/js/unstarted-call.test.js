'use strict';

// A call made where the background runtime never started (its creation failed when the add-on
// was loaded, yet the exports object already held its functions) throws at once, writes why to
// standard error, and leaves nothing behind: its Promise is never returned, and the native
// handle of that Promise is freed with it. Both asynchronous natives: getFolderSize, and the
// startScan behind scanFolder.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { runNode, packageRoot } = require('./support/child-process');

const NO_RUNTIME = 'Background runtime cannot be accessed for spawning';
const MiB = 1024 * 1024;

const natives = {
  getFolderSize: `getFolderSize('/')`,
  startScan: `startScan(Buffer.from('/'), 0, 0, [], 0, undefined, Infinity, 0)`,
};

for (const [name, call] of Object.entries(natives)) {
  test(`${name} without a runtime throws, and its Promise is freed`, async () => {
    const calls = 100_000;
    const code = `
    const module = { exports: {} };
    let loadError = null;
    try {
      process.dlopen(module, ${JSON.stringify(path.join(packageRoot, 'build', 'Release', 'dirtally.node'))});
    } catch (error) {
      loadError = error.message;
    }
    const { getFolderSize, startScan } = module.exports;
    const thrown = {};
    const turn = () => new Promise((resolve) => setImmediate(resolve));
    async function call(count) {
      for (let i = 0; i < count; i++) {
        try {
          ${call};
          thrown.none = (thrown.none ?? 0) + 1;
        } catch (error) {
          const key = error.code + ': ' + error.message;
          thrown[key] = (thrown[key] ?? 0) + 1;
        }
        if (i % 1000 === 0) await turn();
      }
      for (let i = 0; i < 4; i++) { await turn(); global.gc(); }
      return process.memoryUsage().heapUsed;
    }
    (async () => {
      const baseline = await call(2000);
      const final = await call(${calls});
      console.log(JSON.stringify({ loadError, thrown, heapGrowth: final - baseline }));
    })();
  `;
    const result = await runNode({ code, nodeArgs: ['--expose-gc'], variable: '0', timeout: 120_000 });
    assert.equal(result.status, 0, result.stderr.slice(0, 4000));
    const [{ loadError, thrown, heapGrowth }] = result.reports;
    assert.equal(loadError, '"DIRTALLY_WORKER_THREADS" cannot be set to 0');
    assert.deepEqual(thrown, { [`GenericFailure: ${NO_RUNTIME}`]: calls + 2000 });
    // A Promise kept alive per call would be some 50 bytes each, 5 MiB in all.
    assert.ok(heapGrowth < 1 * MiB, `the heap grew by ${heapGrowth} bytes over ${calls} calls`);
    const lines = result.stderr.split('\n');
    assert.equal(lines[0], loadError);
    assert.deepEqual(new Set(lines.slice(1, -1)), new Set([NO_RUNTIME]));
    assert.equal(lines.length, calls + 2000 + 2);
  });
}
