'use strict';

// Totals on fixture trees: what is counted, what is not, and the forms of path accepted.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { getFolderSize } = require('../..');
const { makeTempDir, buildTree, writeSizedFile, makeLongChain } = require('./support/fixture-tree');

test('sums the sizes of regular files only', async (t) => {
  const cases = [
    { name: 'an empty directory', build: () => 0n },
    {
      name: 'nested directories with files of many sizes',
      build: (root) =>
        buildTree(root, {
          zero: 0,
          one: 1,
          page: 4096,
          odd: 12345,
          a: { b: { c: { deep: 777 } }, mid: 100_000 },
          'empty-dir': {},
        }),
    },
    {
      name: 'only directories',
      build: (root) => buildTree(root, { x: { y: { z: {} } }, w: {} }),
    },
    {
      name: 'symbolic links inside the tree add nothing and are not followed',
      build: (root) => {
        const outside = makeTempDir(t, 'dirtally-outside-');
        buildTree(outside, { big: 50_000 });
        const total = buildTree(root, { real: 10 });
        fs.symlinkSync(outside, path.join(root, 'link-to-dir'));
        fs.symlinkSync(path.join(outside, 'big'), path.join(root, 'link-to-file'));
        fs.symlinkSync(path.join(root, 'missing'), path.join(root, 'dangling'));
        return total;
      },
    },
    {
      name: 'a file with two names counts once per name',
      build: (root) => {
        writeSizedFile(path.join(root, 'first'), 3000);
        fs.mkdirSync(path.join(root, 'sub'));
        fs.linkSync(path.join(root, 'first'), path.join(root, 'sub', 'second'));
        return 6000n;
      },
    },
    {
      name: 'a sparse file counts with its apparent size',
      build: (root) => {
        const fd = fs.openSync(path.join(root, 'sparse'), 'w');
        fs.ftruncateSync(fd, 5 * 1024 * 1024 * 1024);
        fs.closeSync(fd);
        return 5n * 1024n * 1024n * 1024n;
      },
    },
    {
      name: 'FIFOs and sockets add nothing',
      build: async (root) => {
        execFileSync('mkfifo', [path.join(root, 'fifo')]);
        const server = net.createServer();
        await new Promise((resolve) => server.listen(path.join(root, 'socket'), resolve));
        t.after(() => server.close());
        return buildTree(root, { plain: 42 });
      },
    },
    {
      name: 'names that are not valid UTF-8',
      build: (root) => {
        const rootBytes = Buffer.from(root);
        const odd = (bytes) => Buffer.concat([rootBytes, Buffer.from('/'), Buffer.from(bytes)]);
        fs.writeFileSync(odd([0x66, 0xff, 0x2e]), Buffer.alloc(11));
        fs.mkdirSync(odd([0xc3, 0x28]));
        fs.writeFileSync(
          Buffer.concat([odd([0xc3, 0x28]), Buffer.from('/'), Buffer.from([0xe2, 0x82])]),
          Buffer.alloc(22),
        );
        return 33n;
      },
    },
    {
      name: 'a tree 30 levels deep',
      build: (root) => {
        let dir = root;
        let total = 0n;
        for (let depth = 1; depth <= 30; depth++) {
          dir = path.join(dir, `level${depth}`);
          fs.mkdirSync(dir);
          writeSizedFile(path.join(dir, 'f'), depth);
          total += BigInt(depth);
        }
        return total;
      },
    },
  ];
  for (const { name, build } of cases) {
    await t.test(name, async (t2) => {
      const root = makeTempDir(t2);
      const expected = await build(root);
      const total = await getFolderSize(root);
      assert.equal(typeof total, 'bigint');
      assert.equal(total, expected);
    });
  }
});

test('accepts the forms of a path', async (t) => {
  const root = makeTempDir(t);
  const expected = buildTree(root, { a: 5, sub: { b: 7 } });
  const linkParent = makeTempDir(t, 'dirtally-link-');
  const link = path.join(linkParent, 'link');
  fs.symlinkSync(root, link);
  const forms = [
    ['the plain path', root],
    ['a trailing slash', `${root}/`],
    ['a relative path', path.relative(process.cwd(), root)],
    ['a symbolic link to the directory as the root', link],
    ['a path with dot-dot components', path.join(root, 'sub', '..')],
  ];
  for (const [name, form] of forms) {
    await t.test(name, async () => assert.equal(await getFolderSize(form), expected));
  }
});

test('a regular file whose full path is longer than PATH_MAX is still counted', async (t) => {
  const root = makeTempDir(t);
  // 19 levels of 200-byte names keep each directory path under 4096 bytes; the file's is over.
  const levels = 19;
  const fileName = 'f'.repeat(255);
  assert.ok(root.length + levels * 201 < 4096);
  assert.ok(root.length + levels * 201 + 1 + fileName.length > 4096);
  makeLongChain(root, { levels, nameLength: 200, fileName, fileSize: 4321 });
  assert.equal(await getFolderSize(root), 4321n);
});

test('a total beyond 2^64 - 1 bytes is exact', async (t) => {
  // tmpfs allows sparse files of 2^63 - 1 bytes, which most disk file systems refuse.
  const shm = '/dev/shm';
  let root;
  try {
    root = fs.mkdtempSync(path.join(shm, 'dirtally-test-'));
  } catch {
    t.skip(`${shm} is not available`);
    return;
  }
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const largest = 2n ** 63n - 1n;
  for (const name of ['a', 'b', 'c']) {
    execFileSync('truncate', ['-s', largest.toString(), path.join(root, name)]);
  }
  writeSizedFile(path.join(root, 'd'), 1);
  assert.equal(await getFolderSize(root), 3n * largest + 1n);
});

test('the total over a real system tree equals an independent sum', async () => {
  const tree = '/usr/include';
  const sizes = execFileSync('find', [tree, '-type', 'f', '-printf', '%s\\n'], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  const expected = sizes
    .split('\n')
    .filter(Boolean)
    .reduce((sum, line) => sum + BigInt(line), 0n);
  assert.equal(await getFolderSize(tree), expected);
});
