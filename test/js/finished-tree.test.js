'use strict';

// The scan whose tree stays native (lib/finished-tree.js), through the real add-on: every
// entry's values as scanFolder gives them, names that are not UTF-8 kept as their bytes, the
// identity lstat sees, each native order as entry-tree.js would sort, windows of a directory,
// handles closed, forged or out of range refused with an error, and trees released once their
// handles are collected.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');
const { makeTempDir, buildTree } = require('./support/fixture-tree.js');
const { scanFinishedTree, countScanTrees } = require('../../lib/finished-tree.js');
const { scanFolder, createSeenSet } = require('../../index.js');

function makeFixture(t) {
  const root = makeTempDir(t);
  buildTree(root, {
    big: { 'inner.bin': 40000, deeper: { deepest: { 'leaf.bin': 3000 } } },
    'medium.bin': 30000,
    'same-a': 4096,
    'same-b': 4096,
    empty: {},
  });
  fs.writeFileSync(Buffer.from(`${root}/caf\xe9`, 'latin1'), Buffer.alloc(200));
  fs.symlinkSync('medium.bin', path.join(root, 'link'));
  return root;
}

// Children of `index` sorted as the browser's entry-tree.js sorts them.
function sortedAsTheBrowser(entries, by) {
  const byName = (a, b) => Buffer.compare(a.name, b.name);
  const key = { diskBytes: 'diskBytes', apparentBytes: 'apparentBytes', items: 'items' }[by];
  return entries.slice().sort(by === 'name' ? byName : (a, b) => b[key] - a[key] || byName(a, b));
}

// Every entry of `tree` has the values of the same entry of `scan` (scanFolder with every entry,
// at every depth, names as Buffers), and each directory's items are its entries below and itself.
function assertTreeIsScan(tree, scan) {
  const compare = (entry, node) => {
    assert.equal(entry.kind, node.kind);
    assert.equal(entry.apparentBytes, Number(node.apparentBytes));
    assert.equal(entry.diskBytes, Number(node.diskBytes));
    const stats = fs.lstatSync(node.path, { bigint: true });
    assert.deepEqual(tree.identity(entry.index), { dev: stats.dev, ino: stats.ino });
    const children = node.children ?? [];
    assert.equal(entry.childCount, children.length);
    assert.equal(entry.hasChildren, node.children !== undefined);
    const read = tree.children(entry.index);
    const named = new Map(children.map((child) => [child.name.toString('latin1'), child]));
    assert.deepEqual(read.map((child) => child.name.toString('latin1')).sort(), [...named.keys()].sort());
    let items = 1;
    for (const child of read) {
      assert.ok(Buffer.isBuffer(child.name));
      compare(child, named.get(child.name.toString('latin1')));
      items += child.items;
    }
    assert.equal(entry.items, items);
  };
  compare(tree.root, scan);
}

describe('a scan kept native', () => {
  it('gives each entry what scanFolder gives, with its bytes and identity', async (t) => {
    const root = makeFixture(t);
    const { tree, errors } = await scanFinishedTree(root);
    t.after(() => tree.close());
    assert.deepEqual(errors, []);
    const scan = await scanFolder(root, { entries: 'all', depth: Infinity, encoding: 'buffer' });
    assertTreeIsScan(tree, scan);
    assert.deepEqual(tree.root.name, Buffer.from(root));
    const names = tree.children(0).map((child) => child.name);
    assert.ok(names.some((name) => name.equals(Buffer.from('caf\xe9', 'latin1'))));
    // A directory's own values leave out its files, as an entry of the browser's tree has them.
    const big = tree.children(0).find((child) => child.name.toString() === 'big');
    const ownDisk = Number(scan.children.find((child) => child.name.toString() === 'big').own.diskBytes);
    const files = tree.children(big.index).filter((child) => child.kind !== 'directory');
    assert.equal(big.ownDiskBytes, ownDisk - files.reduce((sum, child) => sum + child.diskBytes, 0));
  });

  // A huge directory's names are examined in batches by every task; its entries still come out
  // whole, once each, in listing order (its files as readdir gives them, then its directories),
  // at every thread count.
  it('keeps a huge directory shared out in batches whole and in listing order', async (t) => {
    const root = makeTempDir(t);
    const description = {};
    for (let i = 0; i < 6000; i++) description[`f${i}`] = (i % 7) * 100;
    for (let i = 0; i < 60; i++) description[`d${i * 97}`] = { inner: i * 10, below: { leaf: 5 } };
    buildTree(root, { huge: description, 'beside.bin': 300 });
    // The directory's own order (fs.readdirSync sorts): the files are named f..., the others d....
    const listed = execFileSync('ls', ['-f', path.join(root, 'huge')], { encoding: 'utf8' })
      .split('\n')
      .filter((name) => /^[fd]/.test(name));
    const listingOrder = [...listed.filter((name) => name[0] === 'f'), ...listed.filter((name) => name[0] === 'd')];
    const scan = await scanFolder(root, { entries: 'all', depth: Infinity, encoding: 'buffer' });
    for (const threads of [1, 2, 8, 8, 8]) {
      const { tree, errors } = await scanFinishedTree(root, { threads });
      t.after(() => tree.close());
      assert.deepEqual(errors, []);
      assertTreeIsScan(tree, scan);
      const hugeEntry = tree.children(0).find((child) => child.name.toString() === 'huge');
      const stored = tree.children(hugeEntry.index).map((child) => child.name.toString());
      assert.deepEqual(stored, listingOrder, `${threads} threads`);
    }
  });

  it('orders a directory natively as the browser sorts it, and reads it in windows', async (t) => {
    const root = makeTempDir(t);
    const description = {};
    // Sizes and item counts that tie, so that names decide.
    for (let i = 0; i < 300; i++) description[`f${(i * 7919) % 1000}`] = (i % 5) * 1000;
    for (let i = 0; i < 20; i++) description[`d${i}`] = { a: (i % 3) * 500, b: { c: 10 } };
    buildTree(root, description);
    fs.writeFileSync(Buffer.from(`${root}/\xff\xfe`, 'latin1'), Buffer.alloc(1));
    const { tree } = await scanFinishedTree(root);
    t.after(() => tree.close());
    const stored = tree.children(0);
    for (const by of ['diskBytes', 'apparentBytes', 'items', 'name']) {
      const order = tree.order(0, by);
      assert.ok(order instanceof Uint32Array);
      const expected = sortedAsTheBrowser(stored, by).map((entry) => entry.name.toString('latin1'));
      assert.deepEqual(
        Array.from(order, (position) => stored[position].name.toString('latin1')),
        expected,
        by,
      );
    }
    const windows = [
      [0, 7],
      [300, 100],
      [stored.length - 1, 5],
      [stored.length + 3, 2],
    ];
    for (const [start, count] of windows) {
      const expected = stored.slice(start, start + count).map((entry) => entry.index);
      assert.deepEqual(
        tree.children(0, start, count).map((entry) => entry.index),
        expected,
        `${start}+${count}`,
      );
    }
  });

  it('refuses a closed, forged or out-of-range handle with an error', async (t) => {
    const root = makeFixture(t);
    const { tree } = await scanFinishedTree(root);
    const last = tree.root.items;
    const cases = [
      ['an index past the end', () => tree.children(last + 5), /No entry of the scan tree has that index/],
      ['a fractional index', () => tree.entry(0.5), /The entry index must be a count/],
      ['an unknown order', () => tree.order(0, 'colour'), /The order must be/],
    ];
    for (const [what, call, message] of cases) assert.throws(call, message, what);
    const { FinishedTree } = require('../../lib/finished-tree.js');
    const forged = [{}, createSeenSet(), 7];
    for (const handle of forged) {
      assert.throws(() => new FinishedTree(handle).root, /Not a scan tree handle|seen set/);
    }
    tree.close();
    for (const call of [() => tree.root, () => tree.children(0), () => tree.order(0, 'name')]) {
      assert.throws(call, { message: 'The scan tree was closed' });
    }
    tree.close();
  });

  it('releases each tree when its handle is collected', async (t) => {
    const root = makeFixture(t);
    v8.setFlagsFromString('--expose-gc');
    const gc = vm.runInNewContext('gc');
    const before = countScanTrees();
    const scans = 40;
    // Each scan in a call of its own, so no frame of the test keeps its handle.
    const scanAndDrop = async () => (await scanFinishedTree(root)).tree.root.childCount;
    for (let i = 0; i < scans; i++) assert.equal(await scanAndDrop(), 7);
    assert.ok(countScanTrees() <= before + scans);
    // The finalisers run after a collection, on a later turn of the event loop.
    for (let turn = 0; turn < 200 && countScanTrees() > before; turn++) {
      gc();
      await new Promise((resolve) => setImmediate(resolve));
    }
    assert.equal(countScanTrees(), before);
    const { tree } = await scanFinishedTree(root);
    assert.equal(countScanTrees(), before + 1);
    tree.close();
    assert.equal(countScanTrees(), before);
  });
});
