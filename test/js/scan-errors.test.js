'use strict';

// Failures met below the root, walked as uid 65534 so that permission bits apply: 'reject' ends the
// scan with the first one, 'report' lists them and counts the rest as du does.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { runWithAddon } = require('./support/child-process');
const { toolEnv } = require('./support/tool-env');
const { makeTempDir, buildTree } = require('./support/fixture-tree');

const NOBODY = 65534;
const asOtherUser = process.getuid() === 0 ? { uid: NOBODY, gid: NOBODY } : {};

// Runs the scans in a child and returns what each gave: its FolderScan (bigints as strings) or
// its error's fields.
async function scanInChild(calls) {
  const code = `
    const plain = (value) => JSON.parse(JSON.stringify(value, (key, v) => typeof v === 'bigint' ? String(v) : v));
    const describe = (e) => ({ name: e.name, message: e.message, code: e.code, errno: e.errno, syscall: e.syscall, path: e.path, isError: e instanceof Error });
    Promise.all(${JSON.stringify(calls)}.map(([root, options]) => addon.scanFolder(root, options).then(
      (scan) => plain({ ...scan, errors: scan.errors.map(describe) }),
      (error) => ({ rejected: describe(error) }),
    ))).then((results) => console.log(JSON.stringify(results)));
  `;
  const result = await runWithAddon(code, asOtherUser);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stderr, '');
  return JSON.parse(result.stdout);
}

test('unreadable directories: rejected with the first, or reported with the rest counted', async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-errors-');
  buildTree(root, { ok: { file: 5 }, locked: { hidden: 9 }, unsearchable: { inner: { deep: 11 } }, top: 3 });
  fs.chmodSync(path.join(root, 'locked'), 0o000);
  fs.chmodSync(path.join(root, 'unsearchable'), 0o644);
  const locked = path.join(root, 'locked');
  const [rejected, reported, reportedOne, duLike] = await scanInChild([
    [root, {}],
    [root, { errors: 'report', depth: 1 }],
    [root, { errors: 'report', threads: 1 }],
    [locked, { errors: 'report' }],
  ]);
  await t.test('reject: an fs-like error for the first failure', () => {
    const error = rejected.rejected;
    assert.ok(error.isError);
    assert.ok(['EACCES'].includes(error.code));
    assert.equal(error.errno, -13);
    assert.ok(['opendir', 'lstat'].includes(error.syscall), error.syscall);
    assert.ok([locked, path.join(root, 'unsearchable', 'inner')].includes(error.path), error.path);
    assert.equal(error.message, `EACCES: permission denied, ${error.syscall} '${error.path}'`);
  });
  await t.test('report: every failure listed, the rest counted, the unreadable ones among children', () => {
    for (const scan of [reported, reportedOne]) {
      const failures = scan.errors.map((e) => [e.code, e.errno, e.syscall, e.path, e.message]).sort();
      assert.deepEqual(failures, [
        [
          'EACCES',
          -13,
          'lstat',
          path.join(root, 'unsearchable', 'inner'),
          `EACCES: permission denied, lstat '${path.join(root, 'unsearchable', 'inner')}'`,
        ],
        ['EACCES', -13, 'opendir', locked, `EACCES: permission denied, opendir '${locked}'`],
      ]);
      assert.equal(scan.bytes, '8');
      assert.equal(scan.files, 2);
      // The root, ok and unsearchable were listed; locked could not be.
      assert.equal(scan.directories, 3);
    }
    const byName = Object.fromEntries(reported.children.map((child) => [path.basename(child.path), child]));
    assert.equal(byName.locked.directories, 0);
    assert.equal(byName.locked.diskBytes, String(fs.statSync(locked).blocks * 512));
    assert.deepEqual(byName.locked.errors, []);
  });
  await t.test('report on an unreadable root: its own blocks and the failure, as du gives', () => {
    assert.equal(duLike.directories, 0);
    assert.equal(duLike.errors.length, 1);
    assert.equal(duLike.errors[0].syscall, 'opendir');
    // du fails too, and still prints the directory's own blocks.
    const du = spawnSync('du', ['-s', '-B1', locked], {
      ...asOtherUser,
      encoding: 'utf8',
      env: toolEnv(),
    }).stdout.split('\t')[0];
    assert.equal(duLike.diskBytes, du);
  });
});

test("reported failures come in the order of du's walk, at any thread count", async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-error-order-');
  // Failures of every kind scattered over a tree wide enough to keep every worker busy.
  const count = 40;
  for (let i = 0; i < count; i += 1) {
    const dir = path.join(root, `d${i}`);
    fs.mkdirSync(path.join(dir, 'inner', 'deep'), { recursive: true });
    for (let f = 0; f < 20; f += 1) fs.writeFileSync(path.join(dir, `f${f}`), '');
    fs.writeFileSync(path.join(dir, 'inner', 'file'), 'x');
  }
  for (let i = 0; i < count; i += 3) fs.chmodSync(path.join(root, `d${i}`, 'inner'), 0o000);
  for (let i = 1; i < count; i += 7) fs.chmodSync(path.join(root, `d${i}`), 0o644);
  for (let i = 2; i < count; i += 5) fs.chmodSync(path.join(root, `d${i}`, 'inner', 'deep'), 0o000);
  const du = spawnSync('du', ['-s', root], { ...asOtherUser, encoding: 'utf8', env: toolEnv() });
  const inDuOrder = du.stderr
    .split('\n')
    .filter(Boolean)
    .map((line) => /'(.*)'/.exec(line)?.[1]);
  assert.ok(inDuOrder.length > 100, du.stderr);
  const scans = await scanInChild([
    [root, { errors: 'report', threads: 1 }],
    ...Array.from({ length: 6 }, () => [root, { errors: 'report' }]),
  ]);
  for (const scan of scans) {
    assert.deepEqual(
      scan.errors.map((error) => error.path),
      inDuOrder,
    );
  }
});

test('a root that is not what the path names', async (t) => {
  const root = makeTempDir(t, 'dirtally-scan-roots-');
  buildTree(root, { file: 4 });
  const [notDirectory, missing] = await scanInChild([
    [path.join(root, 'file', 'below'), { errors: 'report' }],
    [path.join(root, 'missing'), {}],
  ]);
  assert.deepEqual(notDirectory.rejected, {
    name: 'Error',
    message: `ENOTDIR: not a directory, stat '${path.join(root, 'file', 'below')}'`,
    code: 'ENOTDIR',
    errno: -20,
    syscall: 'stat',
    path: path.join(root, 'file', 'below'),
    isError: true,
  });
  assert.equal(missing.rejected.code, 'ENOENT');
});
