'use strict';

// The call itself: its argument, concurrency, other environments, and what it holds while in flight.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const addon = require('../..');
const { makeTempDir, buildTree } = require('./support/fixture-tree');
const { runWithAddon, packageRoot } = require('./support/child-process');

const { getFolderSize } = addon;

test('an argument that is not a string throws at once with StringExpected', () => {
  for (const value of [undefined, null, 42, true, {}, () => {}, Symbol('s'), 10n]) {
    assert.throws(
      () => getFolderSize(value),
      (error) => {
        assert.equal(error.code, 'StringExpected');
        assert.ok(error.message.startsWith('Failed to convert JavaScript value `'), error.message);
        return true;
      },
    );
  }
  assert.throws(() => getFolderSize(), { code: 'StringExpected' });
});

test('extra arguments and the receiver are ignored', async (t) => {
  const root = makeTempDir(t);
  const expected = buildTree(root, { a: 3 });
  const bare = addon.getFolderSize;
  assert.equal(await bare(root, 'ignored', 42), expected);
  assert.equal(await getFolderSize.call({ not: 'used' }, root), expected);
});

test('200 concurrent calls all settle with the right results', async (t) => {
  const root = makeTempDir(t);
  const expected = buildTree(root, { a: { b: 1000, c: { d: 2000 } }, e: 3 });
  const calls = [];
  for (let i = 0; i < 200; i++) {
    calls.push(i % 10 === 9 ? getFolderSize(path.join(root, 'missing')).catch((e) => e.message) : getFolderSize(root));
  }
  const results = await Promise.all(calls);
  results.forEach((result, i) => {
    assert.deepEqual(result, i % 10 === 9 ? `Path does not exist: ${root}/missing` : expected);
  });
});

test('calls from worker threads settle on their own thread', async (t) => {
  const root = makeTempDir(t);
  const expected = buildTree(root, { x: 10, y: { z: 20 } });
  const code = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { getFolderSize } = require(workerData.packageRoot);
    Promise.all([getFolderSize(workerData.root), getFolderSize(workerData.root + '/nope').catch((e) => e.message)])
      .then(([total, message]) => parentPort.postMessage({ total: String(total), message }));
  `;
  const runs = Array.from(
    { length: 4 },
    () =>
      new Promise((resolve, reject) => {
        const worker = new Worker(code, { eval: true, workerData: { root, packageRoot } });
        worker.once('message', resolve);
        worker.once('error', reject);
      }),
  );
  const main = getFolderSize(root);
  for (const result of await Promise.all(runs)) {
    assert.deepEqual(result, { total: String(expected), message: `Path does not exist: ${root}/nope` });
  }
  assert.equal(await main, expected);
});

test('Workers terminated with calls in flight do not crash the process', async () => {
  const workerCode = `
    const { getFolderSize } = require(${JSON.stringify(packageRoot)});
    for (let i = 0; i < 50; i++) getFolderSize('/usr/include').catch(() => {});
    require('node:worker_threads').parentPort.postMessage('busy');
  `;
  const result = await runWithAddon(
    `
    const { Worker } = require('node:worker_threads');
    let ended = 0;
    const next = () => {
      const worker = new Worker(${JSON.stringify(workerCode)}, { eval: true });
      worker.once('message', () => setTimeout(() => worker.terminate(), ended % 5));
      worker.once('exit', () => (++ended < 12 ? next() : console.log('ended', ended)));
    };
    next();
  `,
    { timeout: 60_000 },
  );
  assert.equal(result.signal, null, result.stderr);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout.trim(), 'ended 12');
});

test('a call in flight keeps the process alive; settled calls do not', async (t) => {
  const root = makeTempDir(t);
  buildTree(root, { f: 1 });
  const result = await runWithAddon(
    `
    addon.getFolderSize(${JSON.stringify(root)}).then((total) => console.log('settled', String(total)));
    process.on('exit', () => console.log('exit'));
  `,
    { timeout: 20_000 },
  );
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout, 'settled 1\nexit\n');
});

test('file descriptors come back after calls that succeed and fail', async (t) => {
  const root = makeTempDir(t);
  buildTree(root, { a: { b: { c: { d: 1 } } }, locked: {} });
  const countDescriptors = () => fs.readdirSync('/proc/self/fd').length;
  const before = countDescriptors();
  for (let round = 0; round < 20; round++) {
    await Promise.all([
      getFolderSize(root),
      getFolderSize(`${root}/missing`).catch(() => {}),
      getFolderSize(`${root}/a/b/c/d`).catch(() => {}),
    ]);
  }
  assert.equal(countDescriptors(), before);
});
