'use strict';

// scanFolder's arguments and the shapes of what it gives: argument errors before anything starts,
// the forms a root may take, excludes, depth and children, seen sets shared by scans.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { scanFolder, createSeenSet } = require('../..');
const { makeTempDir, buildTree } = require('./support/fixture-tree');

test('bad arguments reject, as in fs.promises, with the error classes and codes of Node.js', async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-args-');
  const cases = [
    [
      [42],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /The "path" argument must be of type string or an instance of Buffer or URL\. Received type number \(42\)/,
    ],
    [[], TypeError, 'ERR_INVALID_ARG_TYPE', /Received undefined/],
    [[{ path: root }], TypeError, 'ERR_INVALID_ARG_TYPE', /Received an instance of Object/],
    [
      ['a\u0000b'],
      TypeError,
      'ERR_INVALID_ARG_VALUE',
      /^The argument 'path' must be a string, Uint8Array, or URL without null bytes\. Received 'a\\x00b'$/,
    ],
    [[Buffer.from('a\u0000b')], TypeError, 'ERR_INVALID_ARG_VALUE', /without null bytes/],
    [[root, 'x'], TypeError, 'ERR_INVALID_ARG_TYPE', /The "options" argument must be of type object/],
    [[root, []], TypeError, 'ERR_INVALID_ARG_TYPE', /"options" argument/],
    [
      [root, { signal: {} }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /The "options\.signal" property must be an instance of AbortSignal/,
    ],
    [
      [root, { signal: { aborted: false } }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /The "options\.signal" property must be an instance of AbortSignal/,
    ],
    [
      [root, { signal: new Proxy(new AbortController().signal, {}) }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /"options\.signal" property must be an instance of AbortSignal/,
    ],
    [[root, { threads: '2' }], TypeError, 'ERR_INVALID_ARG_TYPE', /"options\.threads" property must be of type number/],
    [
      [root, { threads: 0 }],
      RangeError,
      'ERR_INVALID_ARG_VALUE',
      /The property 'options\.threads' must be an integer >= 1\. Received 0/,
    ],
    [[root, { threads: 1.5 }], RangeError, 'ERR_INVALID_ARG_VALUE', /options\.threads/],
    [[root, { threads: Infinity }], RangeError, 'ERR_INVALID_ARG_VALUE', /options\.threads/],
    [
      [root, { errors: 'ignore' }],
      TypeError,
      'ERR_INVALID_ARG_VALUE',
      /^The property 'options\.errors' must be one of: 'reject', 'report'\. Received 'ignore'$/,
    ],
    [
      [root, { hardLinks: true }],
      TypeError,
      'ERR_INVALID_ARG_VALUE',
      /options\.hardLinks' must be one of: 'each', 'once'/,
    ],
    [
      [root, { oneFileSystem: 1 }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /"options\.oneFileSystem" property must be of type boolean/,
    ],
    [
      [root, { exclude: '*.o' }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /"options\.exclude" property must be an instance of Array/,
    ],
    [
      [root, { exclude: ['ok', 7] }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /"options\.exclude\[1\]" property must be of type string/,
    ],
    [[root, { exclude: ['a\u0000'] }], TypeError, 'ERR_INVALID_ARG_VALUE', /options\.exclude\[0\]/],
    [
      // eslint-disable-next-line no-sparse-arrays
      [root, { exclude: [, 'x'] }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /"options\.exclude\[0\]" property must be of type string or an instance of Uint8Array\. Received undefined/,
    ],
    [
      [root, { exclude: new Proxy(['x'], {}) }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /"options\.exclude" property must be an instance of Array/,
    ],
    [
      [root, { exclude: Object.defineProperty(['x'], 0, { get: () => 7 }) }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /"options\.exclude\[0\]" property must be of type string/,
    ],
    [[root, { depth: -1 }], RangeError, 'ERR_INVALID_ARG_VALUE', /options\.depth' must be an integer >= 0 or Infinity/],
    [[root, { depth: NaN }], RangeError, 'ERR_INVALID_ARG_VALUE', /options\.depth/],
    [[root, { depth: 1n }], TypeError, 'ERR_INVALID_ARG_TYPE', /options\.depth/],
    [
      [root, { onProgress: true }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /"options\.onProgress" property must be of type function/,
    ],
    [
      [root, { seen: {} }],
      TypeError,
      'ERR_INVALID_ARG_TYPE',
      /"options\.seen" property must be an instance of SeenSet/,
    ],
    [[new URL('http://example.com/x')], TypeError, 'ERR_INVALID_URL_SCHEME', /file/],
  ];
  for (const [args, ErrorClass, code, message] of cases) {
    await t.test(`${code}: ${message.source.slice(0, 60)}`, async () => {
      let pending;
      assert.doesNotThrow(() => {
        pending = scanFolder(...args);
      });
      await assert.rejects(pending, (error) => {
        assert.ok(error instanceof ErrorClass, `${error.name}: ${error.message}`);
        assert.equal(error.code, code);
        assert.match(error.message, message);
        return true;
      });
    });
  }
  await t.test('undefined and null options mean the defaults', async () => {
    for (const options of [undefined, null, {}]) assert.equal((await scanFolder(root, options)).directories, 1);
  });
});

test('the root: a directory in any form, a file as itself, a link followed', async (t) => {
  const base = makeTempDir(t, 'dirtally-scan-root-');
  const root = path.join(base, 'tree');
  fs.mkdirSync(root);
  buildTree(root, { f: 10, sub: { g: 20 } });
  fs.symlinkSync(root, path.join(base, 'link'));
  fs.symlinkSync(path.join(root, 'f'), path.join(base, 'file-link'));
  fs.writeFileSync(path.join(base, 'lone'), Buffer.alloc(4097));
  const latin = Buffer.concat([Buffer.from(`${base}/`), Buffer.from([0xe9, 0x74, 0xe9])]);
  fs.mkdirSync(latin);
  fs.writeFileSync(Buffer.concat([latin, Buffer.from('/x')]), Buffer.alloc(3));
  const cases = [
    ['a string', root, root, 30n, 2],
    ['a Buffer', Buffer.from(root), root, 30n, 2],
    ['a Uint8Array', new Uint8Array(Buffer.from(root)), root, 30n, 2],
    ['a file: URL', pathToFileURL(root), root, 30n, 2],
    ['a relative path', path.relative(process.cwd(), root), path.relative(process.cwd(), root), 30n, 2],
    ['a link to a directory', path.join(base, 'link'), path.join(base, 'link'), 30n, 2],
    ['a path ending in a slash', `${root}/`, `${root}/`, 30n, 2],
    ['bytes that are not UTF-8', latin, `${base}/\ufffdt\ufffd`, 3n, 1],
  ];
  for (const [name, given, shownPath, bytes, directories] of cases) {
    await t.test(name, async () => {
      const scan = await scanFolder(given, { depth: 1, encoding: 'utf8' });
      assert.equal(scan.path, shownPath);
      if (given instanceof Uint8Array) {
        const asGiven = await scanFolder(given, { depth: 1 });
        assert.ok(Buffer.isBuffer(asGiven.path) && asGiven.path.equals(given));
      }
      assert.equal(scan.bytes, bytes);
      assert.equal(scan.directories, directories);
      for (const child of scan.children)
        assert.equal(child.path, `${shownPath.replace(/\/$/, '')}/${path.basename(child.path)}`);
    });
  }
  await t.test('a regular file is measured as itself', async () => {
    for (const file of [path.join(base, 'lone'), path.join(base, 'file-link')]) {
      const scan = await scanFolder(file, { depth: 3 });
      const size = BigInt(fs.statSync(file).size);
      assert.deepEqual(
        { ...scan },
        {
          path: file,
          name: file,
          kind: 'file',
          bytes: size,
          apparentBytes: size,
          diskBytes: BigInt(fs.statSync(file).blocks) * 512n,
          files: 1,
          directories: 0,
          inodes: 1,
          own: {
            bytes: size,
            apparentBytes: size,
            diskBytes: BigInt(fs.statSync(file).blocks) * 512n,
            files: 1,
            inodes: 1,
          },
          errors: [],
          children: [],
        },
      );
    }
  });
  await t.test('a missing root rejects as fs.promises.stat does', async () => {
    const missing = path.join(base, 'missing');
    const expected = await fs.promises.stat(missing).catch((error) => error);
    const error = await scanFolder(missing, { errors: 'report' }).catch((e) => e);
    assert.deepEqual(
      [error.message, error.code, error.errno, error.syscall, error.path],
      [expected.message, expected.code, expected.errno, expected.syscall, expected.path],
    );
  });
});

test('excludes skip a matching entry with everything below it; children and depth', async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-shape-');
  buildTree(root, {
    'keep.txt': 1,
    'drop.o': 100,
    '.hidden.o': 1000,
    node_modules: { big: 50_000, inner: { deep: 7 } },
    src: { 'main.c': 30, 'main.o': 300, lib: { 'x.c': 3 } },
    same1: { f: 5 },
    same2: { f: 5 },
  });
  await t.test('patterns are fnmatch(3) shell patterns matched as du matches them', async () => {
    const table = [
      [[], 51_451n],
      [['*.o'], 51_451n - 1400n],
      [['node_modules'], 51_451n - 50_007n],
      [['inner', 'drop.?'], 51_451n - 107n],
      [['[ms]*'], 1n + 100n + 1000n + 50_007n],
      [['*'], 0n],
      [['src/lib'], 51_451n - 3n],
      [['/src/lib', 'src/'], 51_451n],
    ];
    for (const [exclude, bytes] of table) {
      for (const threads of [1, 4])
        assert.equal((await scanFolder(root, { exclude, threads })).bytes, bytes, exclude.join(' '));
    }
    const everything = await scanFolder(root, { exclude: ['*'] });
    assert.deepEqual([everything.directories, everything.excluded], [0, true], 'the root is excluded too, as by du');
  });
  await t.test('children: absent at the depth limit, sorted by bytes then name, paths joined', async () => {
    assert.equal((await scanFolder(root)).children, undefined);
    const one = await scanFolder(root, { depth: 1 });
    assert.deepEqual(
      one.children.map((c) => [path.basename(c.path), c.bytes, 'children' in c]),
      [
        ['node_modules', 50_007n, false],
        ['src', 333n, false],
        ['same1', 5n, false],
        ['same2', 5n, false],
      ],
    );
    const two = await scanFolder(root, { depth: 2 });
    const modules = two.children[0];
    assert.deepEqual(
      modules.children.map((c) => [c.path, c.files, c.directories, c.children]),
      [[path.join(root, 'node_modules', 'inner'), 1, 1, undefined]],
    );
    assert.deepEqual(modules.errors, []);
    const all = await scanFolder(root, { depth: Infinity });
    assert.deepEqual(all.children[1].children[0].children, []);
    const sum = (scan, key) => scan.children.reduce((total, child) => total + child[key], 0n);
    assert.ok(all.bytes >= sum(all, 'bytes'));
    assert.equal(all.directories, 1 + all.children.reduce((total, child) => total + child.directories, 0));
  });
});

test('a seen set shared by scans counts each file and directory once, as du does across operands', async (t) => {
  const base = makeTempDir(t, 'dirtally-scan-seen-');
  const a = path.join(base, 'a');
  buildTree(base, { a: { f: 1000, inner: { g: 10 } }, b: { h: 7 } });
  fs.linkSync(path.join(a, 'f'), path.join(base, 'b', 'f-again'));
  await t.test('a later scan skips what an earlier one met', async () => {
    const seen = createSeenSet();
    const first = await scanFolder(a, { seen, hardLinks: 'once' });
    assert.equal(first.bytes, 1010n);
    const again = await scanFolder(a, { seen, hardLinks: 'once' });
    assert.equal(again.alreadySeen, true);
    assert.deepEqual(
      [again.bytes, again.apparentBytes, again.diskBytes, again.files, again.directories],
      [0n, 0n, 0n, 0, 0],
    );
    const inner = await scanFolder(path.join(a, 'inner'), { seen });
    assert.equal(inner.alreadySeen, true);
    const whole = await scanFolder(base, { seen, hardLinks: 'once', depth: 1 });
    assert.equal(whole.bytes, 7n, 'a/ was met, and f-again is a name of a file met before');
    assert.deepEqual(
      whole.children.map((c) => path.basename(c.path)),
      ['b'],
    );
    assert.equal(whole.alreadySeen, undefined);
  });
  await t.test('scans without the set, or with another, are not affected', async () => {
    const seen = createSeenSet();
    await scanFolder(a, { seen });
    assert.equal((await scanFolder(a)).bytes, 1010n);
    assert.equal((await scanFolder(a, { seen: createSeenSet() })).bytes, 1010n);
  });
  await t.test('concurrent scans with one set count every directory once in all', async () => {
    const seen = createSeenSet();
    const scans = await Promise.all(
      [a, a, base, path.join(a, 'inner')].map((root) => scanFolder(root, { seen, hardLinks: 'once' })),
    );
    assert.equal(
      scans.reduce((total, scan) => total + scan.bytes, 0n),
      1017n,
    );
  });
  await t.test('a file root given twice counts once, and not again inside a later root', async () => {
    const seen = createSeenSet();
    const file = path.join(a, 'f');
    const single = path.join(a, 'inner', 'g');
    assert.equal((await scanFolder(file, { seen })).bytes, 1000n);
    assert.equal((await scanFolder(file, { seen })).alreadySeen, true);
    assert.equal((await scanFolder(single, { seen })).bytes, 10n);
    const whole = await scanFolder(a, { seen, hardLinks: 'once' });
    assert.deepEqual([whole.bytes, whole.files], [0n, 0], 'both files were counted as roots before');
  });
  await t.test('a file root inside a directory an earlier scan walked counts nothing', async () => {
    const seen = createSeenSet();
    assert.equal((await scanFolder(a, { seen })).bytes, 1010n);
    for (const inside of [path.join(a, 'inner', 'g'), path.join(a, 'inner', '.', 'g')]) {
      assert.equal((await scanFolder(inside, { seen })).alreadySeen, true, inside);
    }
    assert.equal((await scanFolder(path.join(base, 'b', 'h'), { seen })).bytes, 7n, 'b was not walked');
    const other = createSeenSet();
    await scanFolder(a, { seen: other });
    // A root link is not placed by its own path: here it lies in a walked directory, its file not.
    fs.symlinkSync(path.join(base, 'b', 'h'), path.join(a, 'to-h'));
    assert.equal((await scanFolder(path.join(a, 'to-h'), { seen: other })).bytes, 7n);
  });
  await t.test('a seen set cannot be made by hand', () => {
    const { SeenSet } = require('../../lib/scan-folder');
    assert.throws(() => new SeenSet(), TypeError);
    assert.equal(Object.prototype.toString.call(createSeenSet()), '[object SeenSet]');
  });
});
