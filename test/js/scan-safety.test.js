'use strict';

// What no scan may ever do, whatever the tree does meanwhile: follow a link, count a byte outside
// its root, stop short of the end of a deep tree, hold handles that grow with the tree, or leave
// anything behind that keeps the process alive.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { scanFolder } = require('../..');
const { makeTempDir, buildTree, makeLongChain } = require('./support/fixture-tree');
const { buildSwapper, startSwapping } = require('./support/exchange-swapper');
const { runChild, assertCleanExit } = require('../fault/support/run-child');
const { sampleDescriptors } = require('../fault/support/sample-descriptors');
const { toolEnv } = require('./support/tool-env');

const OUTSIDE_FILE_SIZE = 2 ** 40;

test('directories exchanged with links to an outside tree mid-scan are never followed', async (t) => {
  const base = makeTempDir(t, 'dirtally-scan-swap-');
  const root = path.join(base, 'root');
  const outside = path.join(base, 'outside');
  fs.mkdirSync(outside);
  for (let i = 0; i < 4; i++)
    fs.truncateSync(
      (fs.writeFileSync(path.join(outside, `huge${i}`), ''), path.join(outside, `huge${i}`)),
      OUTSIDE_FILE_SIZE,
    );
  const inner = {};
  for (let i = 0; i < 20; i++) inner[`d${i}`] = { f: 1, g: { h: 1 } };
  buildTree(fs.mkdirSync(root, { recursive: true }) ?? root, {
    a: { ...inner, deep: { x: { y: { z: 1 } } } },
    other: { f: 1 },
  });
  fs.symlinkSync(outside, path.join(root, 'link'));
  fs.symlinkSync(outside, path.join(root, 'a', 'deep', 'link'));
  const insideTotal = 20n * 2n + 1n + 1n;
  const swapper = startSwapping(buildSwapper(base), [
    [path.join(root, 'a'), path.join(root, 'link')],
    [path.join(root, 'a', 'deep', 'x'), path.join(root, 'a', 'deep', 'link')],
  ]);
  let sawSwap = 0;
  const rounds = 300;
  // Stopped before the temporary directory goes: removing a tree that is being renamed can fail.
  try {
    await scanRounds();
  } finally {
    swapper.stop();
  }
  t.diagnostic(`scans that met a directory while it was exchanged: ${sawSwap} of ${rounds}`);
  async function scanRounds() {
    for (let round = 0; round < rounds; round += 10) {
      const scans = await Promise.all(
        Array.from({ length: 10 }, (_, i) =>
          scanFolder(root, {
            threads: [1, 2, 4, undefined][i % 4],
            errors: i % 2 === 0 ? 'report' : 'reject',
            depth: i % 3,
            hardLinks: i % 5 === 0 ? 'once' : 'each',
          }),
        ),
      );
      for (const scan of scans) {
        // A directory renamed from a name not yet examined to one already examined is missed, and
        // the other way round met twice, by any walk that is not a snapshot; but one outside file
        // alone outweighs the whole inside many times over.
        assert.ok(
          scan.bytes < BigInt(OUTSIDE_FILE_SIZE),
          `a scan counted ${scan.bytes} bytes: it went outside its root`,
        );
        assert.ok(scan.apparentBytes < BigInt(OUTSIDE_FILE_SIZE));
        assert.ok(scan.diskBytes < 1n << 30n);
        assert.deepEqual(scan.errors, []);
        if (scan.bytes !== insideTotal) sawSwap++;
      }
    }
  }
});

test('a chain 10,000 directories deep, and one whose path is 40,000 bytes long, is walked to its end', async (t) => {
  const base = makeTempDir(t, 'dirtally-scan-deep-');
  const cases = [
    ['10,000 levels', { levels: 10_000, nameLength: 1 }],
    ['200 levels of 200-byte names', { levels: 200, nameLength: 200 }],
  ];
  for (const [name, shape] of cases) {
    const root = path.join(base, name.replace(/\W+/g, '-'));
    fs.mkdirSync(root);
    makeLongChain(root, { ...shape, fileName: 'leaf', fileSize: 7 });
    const du = BigInt(execFileSync('du', ['-sb', root], { encoding: 'utf8', env: toolEnv() }).split('\t')[0]);
    for (const threads of [1, 3, undefined]) {
      await t.test(`${name}, threads ${threads ?? 'default'}`, async () => {
        const scan = await scanFolder(root, { threads, hardLinks: 'once' });
        assert.deepEqual([scan.bytes, scan.files, scan.directories], [7n, 1, shape.levels + 1]);
        assert.equal(scan.apparentBytes, du);
      });
    }
    await t.test(`${name}, children all the way down`, async () => {
      let node = await scanFolder(root, { depth: Infinity });
      let levels = 0;
      while (node.children.length === 1) {
        node = node.children[0];
        levels++;
        assert.equal(node.bytes, 7n);
      }
      assert.equal(levels, shape.levels);
      assert.deepEqual(node.children, []);
    });
  }
});

test('descriptors: a few per worker, whatever the tree, within ulimit -n 64', async (t) => {
  const base = makeTempDir(t, 'dirtally-scan-fds-');
  const wide = path.join(base, 'wide');
  const description = {};
  for (let d = 0; d < 300; d++) description[`d${d}`] = { f: 1, sub: { g: 1, subsub: { h: 1 } } };
  buildTree(fs.mkdirSync(wide, { recursive: true }) ?? wide, description);
  const deep = path.join(base, 'deep');
  fs.mkdirSync(deep);
  makeLongChain(deep, { levels: 3000, nameLength: 3, fileName: 'leaf', fileSize: 1 });
  const workers = 4;
  const scansAtOnce = 3;
  let sampler;
  const result = await runChild(
    'scan-rounds.js',
    { roots: [wide, deep], rounds: 20, scansAtOnce },
    {
      descriptorLimit: 64,
      env: { DIRTALLY_WORKER_THREADS: String(workers) },
      onSpawn: (child) => {
        sampler = sampleDescriptors(child.pid, base);
      },
    },
  );
  const samples = sampler.stop();
  const report = assertCleanExit(result);
  assert.deepEqual(report.failures, []);
  assert.deepEqual(report.totals, [String(300n * 3n), '1']);
  assert.equal(report.descriptorsAfter, report.descriptorsBefore);
  // Per scan its root; per running task a listing, a hop of a long path and two anchors.
  const bound = scansAtOnce + workers * 4;
  t.diagnostic(`descriptors below the trees: at most ${samples.max} in ${samples.samples} samples (bound ${bound})`);
  assert.ok(samples.withHandles > 0, 'the sampler never saw a scan running');
  assert.ok(samples.max <= bound, `${samples.max} descriptors open below the trees at once`);
});

test('nothing a scan leaves behind keeps the process alive', async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-alive-');
  buildTree(root, { a: { b: 1 }, c: 2 });
  const result = await runChild('scans-then-idle.js', { root }, { timeout: 20_000 });
  const report = assertCleanExit(result);
  assert.equal(result.stderr, '');
  assert.deepEqual(report, { settled: 5, descriptorsBack: true });
});
