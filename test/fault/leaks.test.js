'use strict';

// Calls through every path, round after round: memory (after garbage collection) and descriptors
// come back to their level after a warm-up, and the process then ends by itself. The same for scans
// aborted at random moments.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeTempDir, buildTree, makeLongChain } = require('../js/support/fixture-tree');
const { runChild, assertCleanExit } = require('./support/run-child');

const MiB = 1024 * 1024;
const nameLength = 200;
const pathMax = 4096; // with its terminating NUL

test('rounds of calls on every path leak neither memory nor descriptors', async (t) => {
  const root = makeTempDir(t, 'dirtally-fault-');
  const tree = path.join(root, 'tree');
  fs.mkdirSync(tree);
  const expected = buildTree(tree, { a: 10, b: { c: 20, d: { e: 30 } } });
  fs.writeFileSync(path.join(root, 'file'), 'x');
  // A walk failure that does not depend on permissions (the suite may run as root): a chain whose
  // paths outgrow PATH_MAX, so opening its first directory past the limit fails.
  const failing = path.join(root, 'long');
  fs.mkdirSync(failing);
  makeLongChain(failing, { levels: Math.ceil(pathMax / nameLength) + 1, nameLength });
  const levels = Math.ceil((pathMax - failing.length) / (nameLength + 1));
  const failingPath = failing + `/${'d'.repeat(nameLength)}`.repeat(levels);
  const failingMessage = `Failed to traverse directory: IO error for operation on ${failingPath}: File name too long (os error 36)`;

  // Long paths make each call's own native data (its path text, its error's reason) large enough
  // that a copy left behind per call would show in RSS: a missing path of 64 KiB, and a file named
  // through many "./" steps (still within PATH_MAX).
  const missing = path.join(root, 'missing', 'm'.repeat(64 * 1024));
  const file = `${root}/${'./'.repeat(1800)}file`;
  const rounds = 400;
  const warmUpRounds = 400;
  const result = await runChild(
    'leak-rounds.js',
    {
      tree,
      expected: String(expected),
      missing,
      file,
      failing,
      failingMessage,
      warmUpRounds,
      rounds,
    },
    { nodeArgs: ['--expose-gc'], timeout: 180_000 },
  );
  const report = assertCleanExit(result);
  const rssGrowth = report.final.rss - report.baseline.rss;
  const heapGrowth = report.final.heapUsed - report.baseline.heapUsed;
  t.diagnostic(
    `${report.calls} calls, ${report.throws} throws; RSS growth ${(rssGrowth / MiB).toFixed(2)} MiB, heap growth ${(heapGrowth / MiB).toFixed(2)} MiB`,
  );
  assert.deepEqual(report.unexpected, []);
  assert.equal(report.unexpectedCount, 0);
  assert.equal(report.final.descriptors, report.baseline.descriptors);
  assert.ok(rssGrowth < 8 * MiB, `RSS grew by ${rssGrowth} bytes`);
  assert.ok(heapGrowth < 4 * MiB, `the heap grew by ${heapGrowth} bytes`);
  const lines = result.stderr.split('\n').filter((line) => line !== '');
  assert.equal(lines.length, warmUpRounds + rounds);
  assert.ok(lines.every((line) => line === `error: ${failingMessage.slice('Failed to traverse directory: '.length)}`));
});

test('scans aborted at random moments leak neither memory nor descriptors', async (t) => {
  const root = makeTempDir(t, 'dirtally-fault-');
  const tree = path.join(root, 'tree');
  const description = {};
  for (let d = 0; d < 40; d++) description[`d${d}`] = { a: 1, b: 2, c: { e: 3, f: { g: 4 } } };
  buildTree(fs.mkdirSync(tree, { recursive: true }) ?? tree, description);
  const result = await runChild(
    'scan-abort-rounds.js',
    {
      // Long enough that a copy of it left behind per call would show, short enough to be ENOENT.
      tree,
      expectedFiles: 160,
      missing: path.join(root, 'missing', ...Array(15).fill('m'.repeat(250))),
      warmUpRounds: 300,
      rounds: 300,
      seed: 7,
    },
    { nodeArgs: ['--expose-gc'], timeout: 180_000 },
  );
  const report = assertCleanExit(result);
  const rssGrowth = report.final.rss - report.baseline.rss;
  const heapGrowth = report.final.heapUsed - report.baseline.heapUsed;
  t.diagnostic(
    `${JSON.stringify(report.counts)}; RSS growth ${(rssGrowth / MiB).toFixed(2)} MiB, heap growth ${(heapGrowth / MiB).toFixed(2)} MiB`,
  );
  assert.deepEqual(report.unexpected, []);
  assert.equal(report.unexpectedCount, 0);
  assert.ok(report.counts.aborted > 0 && report.counts.completed > 0, JSON.stringify(report.counts));
  assert.equal(report.final.descriptors, report.baseline.descriptors);
  assert.ok(rssGrowth < 8 * MiB, `RSS grew by ${rssGrowth} bytes`);
  assert.ok(heapGrowth < 4 * MiB, `the heap grew by ${heapGrowth} bytes`);
  assert.equal(result.stderr, '');
});
