'use strict';

// How a call fails: the three rejection texts, the standard-error line of a failed walk, and what a
// failure to write that line does.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { getFolderSize } = require('../..');
const { makeTempDir, buildTree, makeLongChain } = require('./support/fixture-tree');
const { runWithAddon } = require('./support/child-process');

const NOBODY = 65534;

async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('expected a rejection');
}

function assertPlainError(error, message) {
  assert.ok(error instanceof Error);
  assert.equal(Object.getPrototypeOf(error), Error.prototype);
  assert.equal(error.message, message);
  assert.equal(error.code, 'GenericFailure');
  assert.equal('cause' in error, false);
}

test('a path that does not exist or is not a directory rejects, never throws', async (t) => {
  const root = makeTempDir(t);
  buildTree(root, { file: 10 });
  fs.symlinkSync(path.join(root, 'nowhere'), path.join(root, 'dangling'));
  fs.symlinkSync(path.join(root, 'file'), path.join(root, 'link-to-file'));
  const cases = [
    ['the empty string', '', 'Path does not exist: '],
    ['a missing path', path.join(root, 'missing'), `Path does not exist: ${root}/missing`],
    ['a dangling link', path.join(root, 'dangling'), `Path does not exist: ${root}/dangling`],
    ['a path with a NUL character', `${root}\0/file`, `Path does not exist: ${root}\0/file`],
    ['a path through a regular file', path.join(root, 'file', 'x'), `Path does not exist: ${root}/file/x`],
    ['a regular file', path.join(root, 'file'), `Path is not a directory: ${root}/file`],
    ['a link to a regular file', path.join(root, 'link-to-file'), `Path is not a directory: ${root}/link-to-file`],
    ['a character device', '/dev/null', 'Path is not a directory: /dev/null'],
  ];
  for (const [name, input, message] of cases) {
    await t.test(name, async () => {
      let promise;
      assert.doesNotThrow(() => {
        promise = getFolderSize(input);
      });
      assertPlainError(await rejection(promise), message);
    });
  }
});

// Walks as an unprivileged user, where permission bits apply. Returns the child's report.
async function walkAsNobody(dir) {
  const result = await runWithAddon(
    `addon.getFolderSize(Buffer.from(${JSON.stringify(Buffer.from(dir).toString('base64'))}, 'base64').toString('latin1'))
       .then((total) => console.log(JSON.stringify({ total: String(total) })),
             (error) => console.log(JSON.stringify({ message: error.message, code: error.code })));`,
    { uid: NOBODY, gid: NOBODY },
  );
  assert.equal(result.status, 0, result.stderr);
  return { ...JSON.parse(result.stdout), stderr: result.stderr };
}

test('a walk that fails writes one line to standard error and rejects with the same text', async (t) => {
  const cases = [
    {
      name: 'a subdirectory that may not be listed',
      build: (root) => {
        buildTree(root, { ok: 5, locked: { hidden: 9 } });
        fs.chmodSync(path.join(root, 'locked'), 0o311);
        return `${root}/locked`;
      },
      walk: (root) => root,
    },
    {
      name: 'a root that may not be listed',
      build: (root) => {
        buildTree(root, { inside: { f: 1 } });
        fs.chmodSync(path.join(root, 'inside'), 0o311);
        return `${root}/inside`;
      },
      walk: (root) => `${root}/inside`,
    },
    {
      name: 'a root given with a trailing slash names entries with one slash',
      build: (root) => {
        buildTree(root, { locked: {} });
        fs.chmodSync(path.join(root, 'locked'), 0o311);
        return `${root}/locked`;
      },
      walk: (root) => `${root}/`,
    },
  ];
  for (const { name, build, walk } of cases) {
    await t.test(name, async () => {
      const root = makeTempDir(t);
      const failing = build(root);
      const description = `IO error for operation on ${failing}: Permission denied (os error 13)`;
      const report = await walkAsNobody(walk(root));
      assert.equal(report.message, `Failed to traverse directory: ${description}`);
      assert.equal(report.code, 'GenericFailure');
      assert.equal(report.stderr, `error: ${description}\n`);
    });
  }
});

test('a failing path that is not valid UTF-8 is shown with U+FFFD, a line feed as it is', async (t) => {
  const root = makeTempDir(t);
  const name = Buffer.from([0x61, 0xff, 0x0a, 0x62, 0xe2, 0x82]);
  const dir = Buffer.concat([Buffer.from(`${root}/`), name]);
  fs.mkdirSync(dir, { mode: 0o311 });
  fs.chmodSync(dir, 0o311);
  const description = `IO error for operation on ${root}/a\uFFFD\nb\uFFFD: Permission denied (os error 13)`;
  const report = await walkAsNobody(root);
  assert.equal(report.message, `Failed to traverse directory: ${description}`);
  assert.equal(report.stderr, `error: ${description}\n`);
});

test('a directory whose full path is longer than PATH_MAX fails the walk, naming it', async (t) => {
  const root = makeTempDir(t);
  makeLongChain(root, { levels: 25, nameLength: 200 });
  const result = await runWithAddon(
    `addon.getFolderSize(${JSON.stringify(root)}).then(
       () => console.log('resolved'),
       (error) => console.log(JSON.stringify({ message: error.message, code: error.code })));`,
  );
  assert.equal(result.status, 0, result.stderr);
  const { message, code } = JSON.parse(result.stdout);
  assert.equal(code, 'GenericFailure');
  const description = message.slice('Failed to traverse directory: '.length);
  assert.match(description, /^IO error for operation on .*\/d{200}: File name too long \(os error 36\)$/);
  assert.ok(description.length > 4096);
  assert.equal(result.stderr, `error: ${description}\n`);
});

test('when the standard-error line cannot be written the call rejects with "Panic in async function"', async (t) => {
  const root = makeTempDir(t);
  makeLongChain(root, { levels: 25, nameLength: 200 });
  const full = fs.openSync('/dev/full', 'w');
  t.after(() => fs.closeSync(full));
  const result = await runWithAddon(
    `addon.getFolderSize(${JSON.stringify(root)}).then(
       () => console.log('resolved'),
       (error) => console.log(JSON.stringify({ message: error.message, code: error.code })));`,
    { stderr: full },
  );
  assert.equal(result.status, 0);
  assert.deepEqual(JSON.parse(result.stdout), { message: 'Panic in async function', code: 'GenericFailure' });
});
