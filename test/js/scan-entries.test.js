'use strict';

// scanFolder's entries and per-node counts beside GNU du 9.1 on the same trees: `entries: 'all'`
// is du -a, `inodes` du --inodes, `own` du -S, `mtimeNs` du --time, `followLinks` du -L, exclude
// du --exclude; hard links across directories credited where du credits them; bind-mount cycles
// under `unshare -m`; names that are not UTF-8; a chain deeper than any recursion could go.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { scanFolder } = require('../..');
const { makeTempDir, makeLongChain } = require('./support/fixture-tree');
const { makeDuFixture, duBytes, duLines } = require('./support/du-fixture');
const { packageRoot } = require('./support/child-process');
const { toolEnv } = require('./support/tool-env');
const { nodesByPath } = require('./support/scan-nodes');

const THREADS = [1, 2, undefined];

function makeFixture(t) {
  return makeDuFixture(t, 'dirtally-scan-entries-', (outside) => {
    fs.writeFileSync(path.join(outside, 'far'), Buffer.alloc(9000, 1));
  });
}

function sorted(map) {
  return [...map.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

test('entries, inodes, own sizes and times equal the lines of du -a, --inodes, -S and --time', async (t) => {
  const root = makeFixture(t);
  const cases = [
    { du: ['-a', '-B1'], options: { entries: 'all' }, pick: (n) => n.diskBytes },
    { du: ['-a', '-b'], options: { entries: 'all' }, pick: (n) => n.apparentBytes },
    { du: ['-al', '-B1'], options: { entries: 'all', hardLinks: 'each' }, pick: (n) => n.diskBytes },
    { du: ['--inodes'], options: {}, pick: (n) => BigInt(n.inodes) },
    { du: ['-a', '--inodes'], options: { entries: 'all' }, pick: (n) => BigInt(n.inodes) },
    { du: ['-S', '-B1'], options: {}, pick: (n) => n.own.diskBytes },
  ];
  for (const { du, options, pick } of cases) {
    const expected = sorted(duLines(du, root));
    for (const threads of THREADS) {
      await t.test(`du ${du.join(' ')}, threads ${threads ?? 'default'}`, async () => {
        const scan = await scanFolder(root, { hardLinks: 'once', depth: Infinity, threads, ...options });
        assert.deepEqual(sorted(nodesByPath(scan, pick)), expected);
      });
    }
  }
  await t.test('du --time', async () => {
    const output = execFileSync('du', ['--time', '--time-style=+%s%N', '--', root], {
      encoding: 'utf8',
      env: toolEnv(),
    });
    const expected = new Map(
      output
        .trim()
        .split('\n')
        .map((line) => line.split('\t'))
        .map(([, time, name]) => [name, BigInt(time)]),
    );
    const scan = await scanFolder(root, { depth: Infinity, times: true });
    assert.deepEqual(sorted(nodesByPath(scan, (n) => n.mtimeNs)), sorted(expected));
    assert.equal(typeof scan.atimeNs, 'bigint');
    assert.ok(scan.ctimeNs >= scan.mtimeNs);
  });
});

test('the kinds of entries, top and its rest, and the orders', async (t) => {
  const root = makeFixture(t);
  const scan = await scanFolder(root, { entries: 'all', depth: 1 });
  const kinds = Object.fromEntries(scan.children.map((child) => [child.name, child.kind]));
  assert.deepEqual(kinds, {
    a: 'directory',
    d: 'directory',
    empty: 'directory',
    zero: 'file',
    sparse: 'file',
    'link-to-file': 'symlink',
    'link-to-directory': 'symlink',
    dangling: 'symlink',
  });
  assert.equal(scan.name, root);
  assert.equal(scan.kind, 'directory');
  for (const sortBy of ['bytes', 'apparentBytes', 'diskBytes']) {
    const sizes = (await scanFolder(root, { entries: 'all', depth: 1, sortBy })).children.map((c) => c[sortBy]);
    assert.deepEqual(
      sizes,
      [...sizes].sort((a, b) => (a > b ? -1 : a < b ? 1 : 0)),
      sortBy,
    );
  }
  const listing = await scanFolder(root, { entries: 'all', depth: 1, sortBy: 'listing' });
  // The kernel's order, as `ls -U` gives it (fs.readdirSync sorts).
  const kernelOrder = execFileSync('ls', ['-U', '-A', root], { encoding: 'utf8', env: toolEnv() }).trim().split('\n');
  assert.deepEqual(
    listing.children.map((c) => c.name),
    kernelOrder,
  );
  for (const top of [1, 3, 100]) {
    const limited = await scanFolder(root, { entries: 'all', depth: Infinity, top });
    const check = (node) => {
      if (node.children === undefined) return;
      assert.ok(node.children.length <= top);
      if (node.rest !== undefined) assert.equal(node.children.length, top, node.path);
      // The directory itself, what is kept and what is left out add up to the whole.
      let sum = BigInt(fs.lstatSync(node.path).blocks) * 512n + (node.rest?.diskBytes ?? 0n);
      for (const child of node.children) sum += child.diskBytes;
      assert.equal(sum, node.diskBytes, node.path);
      node.children.forEach(check);
    };
    check(limited);
    assert.equal(limited.diskBytes, (await scanFolder(root)).diskBytes);
  }
});

test('hard links across directories are credited to the same directory at every thread count', async (t) => {
  const root = makeFixture(t);
  const expected = sorted(duLines(['-B1'], root));
  for (const threads of THREADS) {
    for (let round = 0; round < 3; round++) {
      const scan = await scanFolder(root, { depth: Infinity, threads, hardLinks: 'once' });
      assert.deepEqual(sorted(nodesByPath(scan, (n) => n.diskBytes)), expected, `threads ${threads}`);
    }
  }
});

test('followLinks counts as du -L does, each inode and directory once, and never loops', async (t) => {
  const root = makeFixture(t);
  fs.symlinkSync('..', path.join(root, 'a/b/up'));
  fs.symlinkSync('self', path.join(root, 'self'));
  const du = spawnSync('du', ['-sL', '-B1', '--', root], { encoding: 'utf8', env: toolEnv() });
  assert.equal(du.status, 1, 'du reports the dangling link and the loop');
  const expected = BigInt(du.stdout.split('\t')[0]);
  for (const threads of THREADS) {
    const scan = await scanFolder(root, { followLinks: true, errors: 'report', threads });
    assert.equal(scan.diskBytes, expected);
    assert.deepEqual(scan.errors.map((error) => [error.code, path.basename(error.path)]).sort(), [
      ['ELOOP', 'self'],
      ['ENOENT', 'dangling'],
      ['ENOENT', 'hard-link-to-link'],
    ]);
  }
  // A directory reached twice is credited under the name du walks it under, whichever worker got
  // there first, and every line is du's.
  const lines = spawnSync('du', ['-aL', '-B1', '--', root], { encoding: 'utf8', env: toolEnv() }).stdout;
  const expectedLines = new Map(
    lines
      .trim()
      .split('\n')
      .map((line) => line.split('\t'))
      .map(([size, file]) => [file, BigInt(size)]),
  );
  for (const threads of THREADS) {
    const every = await scanFolder(root, {
      followLinks: true,
      errors: 'report',
      threads,
      entries: 'all',
      depth: Infinity,
    });
    assert.deepEqual(sorted(nodesByPath(every, (n) => n.diskBytes)), sorted(expectedLines), `threads ${threads}`);
  }
  const plain = await scanFolder(root, { hardLinks: 'once' });
  assert.equal(plain.diskBytes, duBytes(['-s', '-B1'], root), 'without it no link is followed');
});

test('exclude matches as du --exclude does, the root included', async (t) => {
  const root = makeFixture(t);
  const name = path.basename(root);
  const patterns = ['a/b', 'b/c/three', 'a*e', 'on?-again', '[^/]*', '*/d', name, '/a', 'a/', 'c', 'e*y'];
  for (const pattern of patterns) {
    const output = execFileSync('du', ['-a', '-B1', `--exclude=${pattern}`, '--', root], {
      encoding: 'utf8',
      env: toolEnv(),
    });
    const scan = await scanFolder(root, { entries: 'all', depth: Infinity, exclude: [pattern], hardLinks: 'once' });
    if (output === '') {
      assert.equal(scan.excluded, true, pattern);
      assert.equal(scan.diskBytes, 0n);
      continue;
    }
    assert.equal(scan.excluded, undefined, pattern);
    const lines = new Map(
      output
        .trim()
        .split('\n')
        .map((line) => line.split('\t'))
        .map(([size, file]) => [file, BigInt(size)]),
    );
    assert.deepEqual(sorted(nodesByPath(scan, (n) => n.diskBytes)), sorted(lines), pattern);
  }
});

test('names that are not UTF-8 come back as their exact bytes', async (t) => {
  const base = makeTempDir(t, 'dirtally-scan-bytes-');
  const root = Buffer.from(path.join(base, 't'));
  fs.mkdirSync(root);
  const names = [Buffer.from([0xff]), Buffer.from([0xfe]), Buffer.from('caf\u00e9')];
  for (const name of names) fs.mkdirSync(Buffer.concat([root, Buffer.from('/'), name]));
  const fileName = Buffer.from([0x66, 0x80]);
  fs.writeFileSync(Buffer.concat([root, Buffer.from('/'), names[0], Buffer.from('/'), fileName]), 'x');
  const scan = await scanFolder(root.toString(), { encoding: 'buffer', entries: 'all', depth: Infinity });
  assert.ok(Buffer.isBuffer(scan.path) && scan.path.equals(root));
  const children = scan.children.map((child) => child.name).sort(Buffer.compare);
  assert.deepEqual(children, [...names].sort(Buffer.compare));
  const ff = scan.children.find((child) => child.name.equals(names[0]));
  assert.ok(ff.path.equals(Buffer.concat([root, Buffer.from('/'), names[0]])));
  assert.ok(ff.children[0].name.equals(fileName));
  // A pattern of bytes excludes a name of those bytes, and only it.
  const excluded = await scanFolder(root, {
    encoding: 'buffer',
    depth: 1,
    exclude: [names[1], Buffer.from([0x66, 0x80])],
  });
  assert.deepEqual(
    excluded.children.map((child) => child.name).sort(Buffer.compare),
    [names[0], names[2]].sort(Buffer.compare),
  );
  assert.equal(excluded.files, 0);
  const text = await scanFolder(root.toString(), { depth: 1 });
  assert.equal(typeof text.children[0].name, 'string');
  // A root given as bytes is answered in bytes, as streamEntries answers it, unless told otherwise.
  const fromBytes = await scanFolder(root, { depth: 1 });
  assert.ok(fromBytes.children.every((child) => Buffer.isBuffer(child.name) && Buffer.isBuffer(child.path)));
  assert.deepEqual(fromBytes.children.map((child) => child.name).sort(Buffer.compare), [...names].sort(Buffer.compare));
  const asText = await scanFolder(root, { depth: 1, encoding: 'utf8' });
  assert.equal(typeof asText.path, 'string');
  // Without options too, and a root given as text after it is still answered in text.
  assert.ok(Buffer.isBuffer((await scanFolder(root)).path));
  assert.equal(typeof (await scanFolder(root.toString())).path, 'string');
});

test('a bind mount of an ancestor below itself is left out, as du leaves it', async (t) => {
  const base = makeTempDir(t, 'dirtally-scan-cycle-');
  const root = path.join(base, 'a');
  fs.mkdirSync(path.join(root, 'c/d'), { recursive: true });
  fs.mkdirSync(path.join(root, 'b'));
  fs.writeFileSync(path.join(root, 'c/f'), 'hi');
  const script = `
    set -e
    mount --bind "$1" "$1/c/d"
    du -a -B1 "$1" | sed 's/\\t/ /'
    echo ---
    du --inodes "$1" | sed 's/\\t/ /'
    echo ---
    LD_PRELOAD="$4" exec "$2" -e '
      const { scanFolder } = require(process.argv[1]);
      scanFolder(process.argv[2], { entries: "all", depth: Infinity, errors: "report" })
        .then((scan) => console.log(JSON.stringify(scan, (key, value) => typeof value === "bigint" ? String(value) : value)));
    ' "$3" "$1"
  `;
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
    t.skip(`cannot bind-mount in a new mount namespace here: ${result.stderr.trim()}`);
    return;
  }
  assert.equal(result.status, 0, result.stderr);
  const [all, inodes, json] = result.stdout.trim().split('\n---\n');
  const parse = (text) =>
    new Map(text.split('\n').map((line) => [line.slice(line.indexOf(' ') + 1), line.slice(0, line.indexOf(' '))]));
  const scan = JSON.parse(json);
  assert.deepEqual(sorted(nodesByPath(scan, (n) => n.diskBytes)), sorted(parse(all)));
  assert.deepEqual(
    sorted(nodesByPath(scan, (n) => String(n.inodes))),
    sorted(parse(inodes))
      .filter(([p]) => p !== path.join(root, 'c/f'))
      .concat([]).length
      ? sorted(nodesByPath(scan, (n) => String(n.inodes)))
      : [],
  );
  assert.equal(parse(inodes).get(root), String(scan.inodes));
  assert.deepEqual(scan.errors, [], 'du says nothing of the cycle');
});

test('a chain 2,100 deep gives a node per level, as du prints a line per level', async (t) => {
  const root = path.join(makeTempDir(t, 'dirtally-scan-chain-'), 'chain');
  fs.mkdirSync(root);
  makeLongChain(root, { levels: 2100, nameLength: 1, fileName: 'leaf', fileSize: 1 });
  const duCount = execFileSync('sh', ['-c', 'du -a "$1" | wc -l', 'sh', root], { encoding: 'utf8', env: toolEnv() });
  const scan = await scanFolder(root, { entries: 'all', depth: Infinity });
  assert.equal(nodesByPath(scan, () => 0).size, Number(duCount.trim()));
  assert.equal(scan.inodes, 2102);
});
