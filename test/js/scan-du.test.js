'use strict';

// scanFolder beside GNU du on the same trees: with hardLinks 'once', diskBytes is `du -s -B1` and
// apparentBytes `du -sb`; with 'each', `du -sl -B1` and `du -slb`; children match du's lines.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { scanFolder } = require('../..');
const { makeTempDir, buildTree } = require('./support/fixture-tree');
const { makeDuFixture, duBytes, duLines } = require('./support/du-fixture');
const { packageRoot } = require('./support/child-process');
const { toolEnv } = require('./support/tool-env');

// Every thread count a caller may ask for walks the same tree to the same totals.
const THREADS = [1, 2, undefined];

function makeFixture(t) {
  return makeDuFixture(t, 'dirtally-scan-du-', (outside) => buildTree(outside, { huge: 1_000_000 }));
}

test('totals equal GNU du on a tree with hard links, links, a FIFO and sparse files', async (t) => {
  const root = makeFixture(t);
  const expected = {
    once: { diskBytes: duBytes(['-s', '-B1'], root), apparentBytes: duBytes(['-sb'], root) },
    each: { diskBytes: duBytes(['-sl', '-B1'], root), apparentBytes: duBytes(['-slb'], root) },
  };
  assert.notEqual(expected.once.diskBytes, expected.each.diskBytes, 'the fixture must tell the modes apart');
  for (const hardLinks of ['once', 'each']) {
    for (const threads of THREADS) {
      await t.test(`hardLinks ${hardLinks}, threads ${threads ?? 'default'}`, async () => {
        const scan = await scanFolder(root, { hardLinks, threads });
        assert.equal(scan.diskBytes, expected[hardLinks].diskBytes);
        assert.equal(scan.apparentBytes, expected[hardLinks].apparentBytes);
        assert.equal(scan.directories, 6);
        assert.equal(scan.files, hardLinks === 'once' ? 6 : 9);
        assert.equal(
          scan.bytes,
          hardLinks === 'once'
            ? 5000n + 123n + 70_000n + 2n ** 40n + (3n << 20n)
            : 3n * 5000n + 123n + 2n * 70_000n + 2n ** 40n + (3n << 20n),
        );
        assert.deepEqual(scan.errors, []);
        assert.equal(scan.children, undefined);
      });
    }
  }
});

test('children at every depth equal the lines du prints for the same directories', async (t) => {
  const root = makeFixture(t);
  for (const [hardLinks, flags] of [
    ['once', ['-B1']],
    ['each', ['-l', '-B1']],
    ['once', ['-b']],
  ]) {
    await t.test(`hardLinks ${hardLinks}, du ${flags.join(' ')}`, async () => {
      const lines = duLines(flags, root);
      const field = flags.includes('-b') ? 'apparentBytes' : 'diskBytes';
      // du credits a file with several names to the first directory it meets it in, in its own
      // order; only the totals of subtrees that hold every name of their files can match.
      const scan = await scanFolder(root, { hardLinks, depth: Infinity, threads: 1 });
      const seen = new Map();
      const visit = (node) => {
        seen.set(node.path, node[field]);
        for (const child of node.children) visit(child);
      };
      visit(scan);
      assert.deepEqual([...seen.keys()].sort(), [...lines.keys()].sort());
      assert.equal(seen.get(root), lines.get(root));
      for (const stable of ['empty', 'a/b/c']) {
        assert.equal(seen.get(path.join(root, stable)), lines.get(path.join(root, stable)), stable);
      }
    });
  }
});

test('oneFileSystem skips a nested mount as du -x does', async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-mount-');
  buildTree(root, { top: 4096, mnt: {}, below: { file: 1000 } });
  const script = `
    set -e
    mount -t tmpfs -o size=64m dirtally-test "$1/mnt"
    head -c 300000 /dev/zero > "$1/mnt/inside"
    mkdir "$1/mnt/deeper" && head -c 5000 /dev/zero > "$1/mnt/deeper/more"
    echo "$(du -sx -B1 "$1" | cut -f1) $(du -sxb "$1" | cut -f1) $(du -s -B1 "$1" | cut -f1) $(du -sb "$1" | cut -f1)"
    LD_PRELOAD="$4" exec "$2" -e '
      const { scanFolder } = require(process.argv[1]);
      Promise.all([true, false].map((oneFileSystem) => scanFolder(process.argv[2], { oneFileSystem, depth: 1 })))
        .then((scans) => console.log(JSON.stringify(scans, (key, value) => typeof value === "bigint" ? String(value) : value)));
    ' "$3" "$1"
  `;
  // Only Node.js gets the preloaded sanitizer runtimes, if any; the tools the script runs do not.
  const result = spawnSync(
    'unshare',
    [
      '-m',
      '--propagation',
      'private',
      'sh',
      '-c',
      script,
      'sh',
      root,
      process.execPath,
      packageRoot,
      process.env.LD_PRELOAD ?? '',
    ],
    { encoding: 'utf8', timeout: 60_000, env: toolEnv() },
  );
  if (result.status !== 0 && /unshare|mount/.test(result.stderr) && !/Error/.test(result.stderr)) {
    t.skip(`cannot mount a tmpfs in a new mount namespace here: ${result.stderr.trim()}`);
    return;
  }
  assert.equal(result.status, 0, result.stderr);
  const [duLine, json] = result.stdout.trim().split('\n');
  const [xDisk, xApparent, allDisk, allApparent] = duLine.split(' ');
  const [within, across] = JSON.parse(json);
  assert.deepEqual([within.diskBytes, within.apparentBytes], [xDisk, xApparent]);
  assert.deepEqual([across.diskBytes, across.apparentBytes], [allDisk, allApparent]);
  const mountPoint = (scan) => scan.children.find((child) => child.path === path.join(root, 'mnt'));
  assert.equal(within.directories, 2, 'the mount point is not walked');
  assert.equal(mountPoint(within), undefined, 'du -x prints no line for it either');
  assert.equal(across.directories, 4);
  assert.equal(mountPoint(across).files, 2);
  assert.equal(within.files, 2);
});

test('a directory of thousands of entries, its names examined by several workers, equals du', async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-big-');
  const big = path.join(root, 'big');
  fs.mkdirSync(big);
  for (let i = 0; i < 6000; i++) {
    const name = path.join(big, `e${i}`);
    if (i % 100 === 7) {
      fs.mkdirSync(name);
      fs.writeFileSync(path.join(name, 'inside'), Buffer.alloc(i));
    } else if (i % 50 === 3) {
      fs.symlinkSync('e0', name);
    } else if (i % 30 === 1 && i > 30) {
      fs.linkSync(path.join(big, 'e1'), name);
    } else {
      fs.writeFileSync(name, Buffer.alloc(i % 5000));
    }
  }
  for (const hardLinks of ['once', 'each']) {
    const flags = hardLinks === 'once' ? [] : ['-l'];
    const disk = duBytes(['-s', '-B1', ...flags], root);
    const apparent = duBytes(['-sb', ...flags], root);
    for (const threads of THREADS) {
      for (const exclude of [[], ['e1?7']]) {
        const scan = await scanFolder(root, { hardLinks, threads, exclude, depth: exclude.length === 0 ? 0 : 1 });
        if (exclude.length === 0) {
          assert.deepEqual([scan.diskBytes, scan.apparentBytes], [disk, apparent], `${hardLinks}, threads ${threads}`);
          assert.equal(scan.directories, 2 + 60);
        } else {
          assert.equal(scan.directories, 2 + 60 - 1, 'e107 is left out');
          assert.equal(scan.children[0].directories, 60);
        }
      }
    }
  }
});
