'use strict';

// Trees on which scanFolder is compared with GNU du: hard links inside and across directories,
// links (to files, directories, outside the tree, dangling), a FIFO, sparse files, empty
// directories and files, a hard link to a link.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { toolEnv } = require('./tool-env');
const { makeTempDir } = require('./fixture-tree');

function buildDuFixture(root, outside) {
  const dir = (...parts) => fs.mkdirSync(path.join(root, ...parts), { recursive: true });
  const file = (name, size) => fs.writeFileSync(path.join(root, name), Buffer.alloc(size, 1));
  dir('a', 'b', 'c');
  dir('empty');
  dir('d');
  file('a/one', 5000);
  file('a/b/two', 123);
  file('a/b/c/three', 70_000);
  file('zero', 0);
  fs.linkSync(path.join(root, 'a/one'), path.join(root, 'a/b/one-again'));
  fs.linkSync(path.join(root, 'a/one'), path.join(root, 'd/one-elsewhere'));
  fs.linkSync(path.join(root, 'a/b/c/three'), path.join(root, 'a/b/c/three-twice'));
  fs.symlinkSync('a/one', path.join(root, 'link-to-file'));
  fs.symlinkSync('a', path.join(root, 'link-to-directory'));
  fs.symlinkSync(outside, path.join(root, 'd/link-outside'));
  fs.symlinkSync('nowhere', path.join(root, 'dangling'));
  fs.linkSync(path.join(root, 'link-to-file'), path.join(root, 'd/hard-link-to-link'));
  execFileSync('mkfifo', [path.join(root, 'a/fifo')], { env: toolEnv() });
  // Sparse: a size far beyond the blocks they hold, one with data in the middle.
  fs.closeSync(fs.openSync(path.join(root, 'sparse'), 'w'));
  fs.truncateSync(path.join(root, 'sparse'), 2 ** 40);
  const fd = fs.openSync(path.join(root, 'd/holey'), 'w');
  fs.writeSync(fd, Buffer.alloc(8192, 7), 0, 8192, 1 << 20);
  fs.ftruncateSync(fd, 3 << 20);
  fs.closeSync(fd);
}

// buildDuFixture's tree in a temporary directory of the test's: `root`, beside `outside` (where
// root's link out of the tree leads), which `furnish` fills first, as each test needs it.
function makeDuFixture(t, prefix, furnish) {
  const base = makeTempDir(t, prefix);
  const root = path.join(base, 'root');
  const outside = path.join(base, 'outside');
  fs.mkdirSync(root);
  fs.mkdirSync(outside);
  furnish(outside);
  buildDuFixture(root, outside);
  return root;
}

// The first field of du's output for `root` with `flags`, as a BigInt.
function duBytes(flags, root) {
  const output = execFileSync('du', [...flags, '--', root], { encoding: 'utf8', env: toolEnv() });
  return BigInt(output.split('\t')[0]);
}

// du's line per directory (as `du -B1 [flags]` prints them): a map from path to bytes.
function duLines(flags, root) {
  const output = execFileSync('du', [...flags, '--', root], { encoding: 'utf8', env: toolEnv() });
  const lines = new Map();
  for (const line of output.trim().split('\n')) {
    const tab = line.indexOf('\t');
    lines.set(line.slice(tab + 1), BigInt(line.slice(0, tab)));
  }
  return lines;
}

module.exports = { buildDuFixture, makeDuFixture, duBytes, duLines };
