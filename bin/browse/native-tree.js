'use strict';

// The browser's entry tree over a scan kept native (lib/finished-tree.js): a node has the values
// of entry-tree.js, and a directory reads its children from the add-on only when they are first
// asked for, so the first screen needs the root's children alone. A node keeps its place in the
// native tree for what is read later: its device and inode (for deleting) and the orders of a
// large directory (computed natively).
const fs = require('node:fs');
const { scanFinishedTree } = require('../../lib/finished-tree.js');

class TreeNode {
  /**
   * Record `i` of `window`; its name and own sizes are read from the window when first asked for.
   * @param {import('../../lib/finished-tree.js').FinishedTree} source
   * @param {import('../../lib/finished-tree.js').RecordWindow} window
   * @param {number} i
   */
  constructor(source, window, i) {
    this.source = source;
    this.window = window;
    this.at = i;
    this.index = window.index(i);
    this.kind = window.kind(i);
    this.asize = window.value(i, 4);
    this.dsize = window.value(i, 5);
    this.items = window.value(i, 8);
    /** @type {TreeNode | undefined} */
    this.parent = undefined;
    // A directory opens (its children, possibly none); an entry of another kind does not.
    this.opens = this.kind === 'directory';
    /** @type {TreeNode[] | undefined} */
    this.read = undefined;
    // Set by entry-tree.js when a child changes: the native orders no longer hold.
    this.changed = false;
    /** @type {Buffer | undefined} */
    this.givenName = undefined;
    /** @type {{ asize: number, dsize: number } | undefined} */
    this.givenSelf = undefined;
  }

  /** @returns {Buffer} */
  get name() {
    const name =
      this.givenName ?? this.window.names.subarray(this.window.nameStart(this.at), this.window.nameEnd(this.at));
    this.givenName = name;
    return name;
  }

  set name(name) {
    this.givenName = name;
  }

  /** What the entry takes itself (a directory without its contents). */
  get self() {
    this.givenSelf ??= { asize: this.window.value(this.at, 6), dsize: this.window.value(this.at, 7) };
    return this.givenSelf;
  }

  set self(self) {
    this.givenSelf = self;
  }

  /** @returns {TreeNode[] | undefined} */
  get children() {
    if (!this.opens) return undefined;
    if (!this.read) {
      const read = [];
      for (const window of this.source.windows(this.index)) {
        for (let i = 0; i < window.length; i++) {
          const child = new TreeNode(this.source, window, i);
          child.parent = this;
          read.push(child);
        }
      }
      this.read = read;
    }
    return this.read;
  }

  set children(list) {
    this.read = list;
    this.opens = list !== undefined;
  }

  /** The device and inode the scan saw. @returns {{ dev: bigint, ino: bigint }} */
  identity() {
    return this.source.identity(this.index);
  }

  /**
   * The children in a native order, while they are as the scan left them; undefined after.
   * @param {'diskBytes' | 'apparentBytes' | 'items' | 'name'} by
   */
  childrenBy(by) {
    if (this.changed) return undefined;
    const children = /** @type {TreeNode[]} */ (this.children);
    const order = this.source.order(this.index, by);
    const list = new Array(order.length);
    for (let i = 0; i < order.length; i++) list[i] = children[order[i]];
    return list;
  }
}

/**
 * Scans `root` into a tree kept native, as scan-tree.js's scanTree does into JavaScript objects.
 * @param {string | Buffer} root
 * @param {{ hardLinks?: 'once' | 'each', oneFileSystem?: boolean, exclude?: string[], threads?: number,
 *   signal?: AbortSignal, onProgress?: Function }} options
 * @returns {Promise<{ tree: TreeNode, identity: { dev: bigint, ino: bigint }, errors: Error[] }>}
 */
async function scanNativeTree(root, options) {
  const stats = fs.statSync(root, { bigint: true });
  if (!stats.isDirectory()) {
    throw Object.assign(new Error(`ENOTDIR: not a directory, scan '${root}'`), { code: 'ENOTDIR', path: String(root) });
  }
  const { tree: source, errors } = await scanFinishedTree(root, {
    hardLinks: options.hardLinks ?? 'once',
    oneFileSystem: options.oneFileSystem ?? false,
    exclude: options.exclude ?? [],
    ...(options.threads !== undefined && { threads: options.threads }),
    ...(options.signal !== undefined && { signal: options.signal }),
    ...(options.onProgress !== undefined && { onProgress: options.onProgress }),
  });
  const tree = new TreeNode(source, source.entryWindow(0), 0);
  tree.name = typeof root === 'string' ? Buffer.from(root) : root;
  return { tree, identity: { dev: stats.dev, ino: stats.ino }, errors };
}

module.exports = { scanNativeTree, TreeNode };
