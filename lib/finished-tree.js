'use strict';

// A scan whose tree stays in the add-on, read one directory at a time: every entry at every
// depth, names as bytes, children in the order the scan met them. Nothing of the tree becomes a
// JavaScript object until it is read, so a tree of millions of entries is ready as soon as the
// scan is; a directory's other orders are computed natively. The tree is released by `close()`,
// or when its handle is collected. Internal: the browser's (bin/browse/) source of entries.
const addon = require('./load-addon.js').loadAddon();
const { startScanning, systemError } = require('./scan-folder.js').internals;

// Each entry's packed record (src/binding/finished_tree_js.cpp gives the layout).
const kRecordWords = 12;
const kKinds = ['directory', 'file', 'symlink', 'fifo', 'socket', 'blockDevice', 'characterDevice'];
const kHasChildren = 1;
const kOrders = { diskBytes: 0, apparentBytes: 1, items: 2, name: 3 };
// Children read at once: bounds the Buffers of a read, whatever the directory's size.
const kWindow = 65536;

/**
 * @typedef {{ index: number, name: Buffer, kind: string, hasChildren: boolean, apparentBytes: number,
 *   diskBytes: number, ownApparentBytes: number, ownDiskBytes: number, items: number, childCount: number }} TreeEntry
 * Sizes are Numbers: exact up to 2^53 bytes.
 */

function word(u32, at) {
  return u32[2 * at] + u32[2 * at + 1] * 0x100000000;
}

// A window of packed records and their names, read field by field: a directory of a million
// entries is made into nodes without an object per entry between.
class RecordWindow {
  constructor([records, names]) {
    const aligned = records.byteOffset % 8 === 0 ? records : Buffer.from(records);
    this.u32 = new Uint32Array(aligned.buffer, aligned.byteOffset, aligned.length / 4);
    this.names = names;
    this.length = records.length / (8 * kRecordWords);
  }

  index(i) {
    return word(this.u32, i * kRecordWords);
  }

  nameStart(i) {
    return word(this.u32, i * kRecordWords + 2);
  }

  nameEnd(i) {
    return this.nameStart(i) + word(this.u32, i * kRecordWords + 3);
  }

  kind(i) {
    return kKinds[this.u32[2 * i * kRecordWords + 2]];
  }

  hasChildren(i) {
    return (this.u32[2 * i * kRecordWords + 3] & kHasChildren) !== 0;
  }

  /** Word `at` of record `i`: 4 apparent bytes, 5 disk bytes, 6 and 7 own, 8 items, 11 children. */
  value(i, at) {
    return word(this.u32, i * kRecordWords + at);
  }

  /** @returns {TreeEntry} */
  entry(i) {
    return {
      index: this.index(i),
      name: this.names.subarray(this.nameStart(i), this.nameEnd(i)),
      kind: this.kind(i),
      hasChildren: this.hasChildren(i),
      apparentBytes: this.value(i, 4),
      diskBytes: this.value(i, 5),
      ownApparentBytes: this.value(i, 6),
      ownDiskBytes: this.value(i, 7),
      items: this.value(i, 8),
      childCount: this.value(i, 11),
    };
  }
}

class FinishedTree {
  #handle;

  constructor(handle) {
    this.#handle = handle;
  }

  /** @returns {TreeEntry} the root, named by the path scanned */
  get root() {
    return this.entry(0);
  }

  /** @returns {TreeEntry} */
  entry(index) {
    return this.entryWindow(index).entry(0);
  }

  /** Entry `index` alone, as a RecordWindow. */
  entryWindow(index) {
    return new RecordWindow(addon.readTreeEntry(this.#handle, index));
  }

  /** The device and inode the scan saw for entry `index`. @returns {{ dev: bigint, ino: bigint }} */
  identity(index) {
    const [records] = addon.readTreeEntry(this.#handle, index);
    const words = new BigUint64Array(kRecordWords);
    new Uint8Array(words.buffer).set(records);
    return { dev: words[9], ino: words[10] };
  }

  /**
   * The children of directory `index` in their stored order, [start, start + count) of them.
   * @returns {TreeEntry[]}
   */
  children(index, start = 0, count = Infinity) {
    const out = [];
    for (const window of this.windows(index, start, count)) {
      for (let i = 0; i < window.length; i++) out.push(window.entry(i));
    }
    return out;
  }

  /**
   * The same children as RecordWindows of at most 65536 records each, for a reader that makes its
   * own objects of them.
   * @returns {Generator<RecordWindow>}
   */
  *windows(index, start = 0, count = Infinity) {
    for (let at = start; count > 0;) {
      const window = new RecordWindow(addon.readTreeDirectory(this.#handle, index, at, Math.min(count, kWindow)));
      if (window.length > 0) yield window;
      if (window.length < Math.min(count, kWindow)) break;
      at += window.length;
      count -= window.length;
    }
  }

  /**
   * The children of directory `index` in an order, as positions in their stored order: largest
   * first by 'diskBytes', 'apparentBytes' or 'items' (ties by name bytes), or by 'name' bytes.
   * @param {'diskBytes' | 'apparentBytes' | 'items' | 'name'} by
   * @returns {Uint32Array}
   */
  order(index, by) {
    return addon.orderTreeDirectory(this.#handle, index, kOrders[by]);
  }

  /** Releases the tree now; reading it after this throws. */
  close() {
    addon.closeScanTree(this.#handle);
  }
}

/**
 * Scans `path` as scanFolder does with every entry, at every depth, names as Buffers, and keeps
 * the tree native.
 * @param {string | Buffer | URL} path
 * @param {{ signal?: AbortSignal, threads?: number, hardLinks?: 'once' | 'each', oneFileSystem?: boolean,
 *   exclude?: string[], seen?: object, onProgress?: Function }} [options]
 * @returns {Promise<{ tree: FinishedTree, errors: Error[], excluded: boolean, alreadySeen: boolean }>}
 */
function scanFinishedTree(path, options = {}) {
  try {
    const fixed = {
      ...options,
      errors: 'report',
      entries: 'all',
      depth: Infinity,
      encoding: 'buffer',
      top: undefined,
      // A scan that follows links is built from the ordered stream, which keeps no tree.
      followLinks: false,
    };
    return startScanning(path, fixed, (raw) => ({
      tree: new FinishedTree(raw.tree),
      errors: (raw.errors ?? []).map(([errorNumber, syscall, at]) => systemError(errorNumber, syscall, at)),
      excluded: raw.excluded === true,
      alreadySeen: raw.alreadySeen === true,
    }));
  } catch (error) {
    return Promise.reject(error);
  }
}

/** The finished trees not yet released in this process (a test's view of the finaliser). */
function countScanTrees() {
  return addon.countScanTrees();
}

module.exports = { scanFinishedTree, FinishedTree, RecordWindow, countScanTrees };
