'use strict';

// The export of a scan is written from the tree kept native (ncdu-writer.js's
// writeNcduExportOfTree); it must be, byte for byte, what the entry tree of the same scan
// (scan-tree.js, every entry an object) gives through writeNcduExport: on names that are not
// UTF-8, hard links counted once or at each name, a directory that cannot be read (walked as uid
// 65534), an excluded entry and an empty directory; and the command's -o, to a file and to a pipe.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runNode, packageRoot, addonForOtherUsers } = require('./support/child-process.js');
const { runCommand } = require('./support/command.js');

const NOBODY = 65534;
const NOT_UTF8 = Buffer.from('caf\xe9', 'latin1');

function makeTree() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-export-native-'));
  fs.chmodSync(root, 0o755);
  const at = (...parts) => Buffer.concat([Buffer.from(`${root}/`), ...parts.map((part) => Buffer.from(part))]);
  fs.mkdirSync(path.join(root, 'sub/deeper'), { recursive: true });
  fs.writeFileSync(path.join(root, 'sub/deeper/big'), Buffer.alloc(50000, 0x62));
  fs.writeFileSync(path.join(root, 'sub/one'), Buffer.alloc(1234, 0x62));
  fs.linkSync(path.join(root, 'sub/one'), path.join(root, 'hard-link'));
  fs.writeFileSync(path.join(root, 'quote"back\\slash\ttab'), Buffer.alloc(77));
  fs.symlinkSync('sub/one', path.join(root, 'link'));
  execFileSync('mkfifo', [path.join(root, 'fifo')]);
  fs.mkdirSync(path.join(root, 'empty'));
  fs.mkdirSync(path.join(root, 'skipped'));
  fs.writeFileSync(path.join(root, 'skipped/inside'), Buffer.alloc(9000));
  fs.mkdirSync(at(NOT_UTF8));
  fs.writeFileSync(at(NOT_UTF8, Buffer.from('/'), NOT_UTF8), Buffer.alloc(3000));
  fs.mkdirSync(path.join(root, 'locked/below'), { recursive: true });
  fs.writeFileSync(path.join(root, 'locked/below/hidden'), Buffer.alloc(5000));
  fs.chmodSync(path.join(root, 'locked'), 0o000);
  return root;
}

// Both exports of one scan of argv[1] (options as JSON in argv[2]), as base64, on one line.
const BOTH_EXPORTS = `
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { scanTree } = require(path.join(packageDir, 'bin/browse/scan-tree.js'));
const { scanNativeTree } = require(path.join(packageDir, 'bin/browse/native-tree.js'));
const { writeNcduExport, writeNcduExportOfTree } = require(path.join(packageDir, 'bin/browse/ncdu-writer.js'));
const { loadEngine } = require(path.join(packageDir, 'bin/cli/measure.js'));
const root = Buffer.from(process.argv[1]);
const options = JSON.parse(process.argv[2]);
const about = { version: 'test', now: 0 };
const written = (write) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-export-'));
  const file = path.join(dir, 'export.json');
  const fd = fs.openSync(file, 'w');
  try {
    write(fd);
  } finally {
    fs.closeSync(fd);
  }
  const bytes = fs.readFileSync(file);
  fs.rmSync(dir, { recursive: true });
  return bytes.toString('base64');
};
(async () => {
  const entries = await scanTree(loadEngine(), root, options);
  const native = await scanNativeTree(root, options);
  const source = native.tree.source;
  const rootOf = { name: native.tree.name, dev: Number(native.identity.dev) };
  process.stdout.write(JSON.stringify({
    entries: written((fd) => writeNcduExport(entries.tree, fd, about)),
    native: written((fd) => writeNcduExportOfTree(source, rootOf, fd, about)),
  }) + '\\n');
  source.close();
})();
`;

async function bothExports(root, options, asNobody) {
  const packageDir = asNobody ? addonForOtherUsers() : packageRoot;
  const result = await runNode({
    code: `const packageDir = ${JSON.stringify(packageDir)};\n${BOTH_EXPORTS}`,
    args: [root, JSON.stringify(options)],
    ...(asNobody ? { uid: NOBODY, gid: NOBODY, cwd: os.tmpdir() } : {}),
  });
  assert.equal(result.status, 0, result.stderr);
  const { entries, native } = JSON.parse(result.stdout);
  return { entries: Buffer.from(entries, 'base64'), native: Buffer.from(native, 'base64') };
}

const withoutTimestamp = (bytes) => bytes.toString('latin1').replace(/"timestamp":\d+/, '"timestamp":0');

describe('the export of a scan, from its native tree', () => {
  let root;
  before(() => {
    root = makeTree();
  });
  // rm -rf copes with the directory that forbids listing.
  after(() => execFileSync('rm', ['-rf', '--', root]));

  const cases = [
    { title: 'as root, hard links once, an entry excluded', options: { exclude: ['skipped'] }, asNobody: false },
    { title: 'as root, hard links at each name', options: { hardLinks: 'each' }, asNobody: false },
    { title: 'as uid 65534, a directory unreadable', options: { exclude: ['skipped'] }, asNobody: true },
  ];
  for (const { title, options, asNobody } of cases) {
    it(`equals the entry tree's export byte for byte: ${title}`, async () => {
      const { entries, native } = await bothExports(root, options, asNobody);
      assert.ok(entries.includes(NOT_UTF8), 'the name that is not UTF-8 is written as its bytes');
      assert.ok(entries.includes('"name":"empty"'));
      assert.equal(entries.includes('"name":"skipped"'), options.exclude === undefined);
      assert.equal(entries.includes('"name":"hidden"'), !asNobody, 'what lies in the unreadable directory');
      assert.equal(native.toString('latin1'), entries.toString('latin1'));
    });
  }

  it("is what the command's -o writes, to a file and to a pipe", async () => {
    const { entries } = await bothExports(root, { exclude: ['skipped'] }, false);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-export-file-'));
    try {
      const file = path.join(dir, 'out.json');
      const toFile = await runCommand(['--exclude', 'skipped', '-o', file, root]);
      assert.equal(toFile.status, 0, toFile.stderr.toString());
      const toPipe = await runCommand(['--exclude', 'skipped', '-o', '-', root]);
      assert.equal(toPipe.status, 0, toPipe.stderr.toString());
      const expected = withoutTimestamp(entries).replace('"progver":"test"', '"progver":"VERSION"');
      const version = (text) => text.replace(/"progver":"[^"]*"/, '"progver":"VERSION"');
      assert.equal(version(withoutTimestamp(fs.readFileSync(file))), expected);
      assert.equal(version(withoutTimestamp(toPipe.stdout)), expected);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
