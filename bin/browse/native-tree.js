'use strict';

// The browser's entry tree over a scan kept native (lib/finished-tree.js): a node has the values
// of entry-tree.js, and a directory reads its children from the add-on only when they are first
// asked for, so the first screen needs the root's children alone. A node keeps its place in the
// native tree for what is read later: its device and inode (for deleting) and the orders of a
// large directory (computed natively). A large directory, while it is as the scan left it, is
// shown through an OrderedChildren view: only the entries drawn become nodes.
const fs = require('node:fs');
const { scanFinishedTree } = require('../../lib/finished-tree.js');

class TreeNode {
  /**
   * Record `i` of `window`; its name and own sizes are read from the window when first asked for.
   * @param {import('../../lib/finished-tree.js').FinishedTree} source
   * @param {import('../../lib/finished-tree.js').RecordWindow} window
   * @param {number} i
   * @param {number} position its place among its parent's children, in their stored order
   */
  constructor(source, window, i, position = 0) {
    this.source = source;
    this.window = window;
    this.at = i;
    this.position = position;
    this.childCount = window.value(i, 11);
    /** @type {Map<number, TreeNode> | undefined} the children made one at a time, by position */
    this.made = undefined;
    /** @type {Map<string, OrderedChildren> | undefined} the views of its orders */
    this.views = undefined;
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
          const position = read.length;
          read.push(this.made?.get(position) ?? this.adopt(new TreeNode(this.source, window, i, position)));
        }
      }
      this.read = read;
      this.made = undefined;
    }
    return this.read;
  }

  set children(list) {
    this.read = list;
    this.opens = list !== undefined;
  }

  adopt(child) {
    child.parent = this;
    return child;
  }

  /** The child at `position` of the stored order, made alone unless all are read already. */
  childAt(position) {
    if (this.read) {
      // Read in full: in their stored order, unless an entry was taken out since.
      const read = this.read[position];
      return read?.position === position ? read : this.read.find((child) => child.position === position);
    }
    this.made ??= new Map();
    const made = this.made.get(position);
    if (made) return made;
    const [window] = this.source.windows(this.index, position, 1);
    const child = this.adopt(new TreeNode(this.source, window, 0, position));
    this.made.set(position, child);
    return child;
  }

  /**
   * The children in a native order as a view that makes only the entries asked for, while the
   * directory is as the scan left it (no child read, or read and unchanged); undefined after.
   * @param {'diskBytes' | 'apparentBytes' | 'items' | 'name'} by
   * @param {boolean} reverse
   */
  orderedView(by, reverse) {
    if (this.changed) return undefined;
    this.views ??= new Map();
    const key = `${by} ${reverse}`;
    let view = this.views.get(key);
    if (!view) {
      const forward = this.views.get(`${by} false`);
      view = new OrderedChildren(this, forward ? forward.positions : this.source.order(this.index, by), reverse);
      this.views.set(key, view);
    }
    return view;
  }

  /** The device and inode the scan saw. @returns {{ dev: bigint, ino: bigint }} */
  identity() {
    return this.source.identity(this.index);
  }
}

// A directory's children in one order, read like an array (length, at, indexOf) without an
// array of them: a directory of a million entries costs what its screenful costs.
class OrderedChildren {
  /**
   * @param {TreeNode} directory
   * @param {Uint32Array} positions the children in this order, as positions in the stored order
   * @param {boolean} reverse read backwards
   */
  constructor(directory, positions, reverse) {
    this.directory = directory;
    this.positions = positions;
    this.reverse = reverse;
    /** @type {Uint32Array | undefined} each position's place in `positions` */
    this.places = undefined;
  }

  get length() {
    return this.positions.length;
  }

  /** @returns {TreeNode | undefined} */
  at(i) {
    if (!(i >= 0 && i < this.positions.length)) return undefined;
    return this.directory.childAt(this.positions[this.reverse ? this.positions.length - 1 - i : i]);
  }

  indexOf(child) {
    if (!child || child.parent !== this.directory) return -1;
    if (!this.places) {
      this.places = new Uint32Array(this.positions.length);
      for (let i = 0; i < this.positions.length; i++) this.places[this.positions[i]] = i;
    }
    const place = this.places[child.position];
    return this.reverse ? this.positions.length - 1 - place : place;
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

module.exports = { scanNativeTree, TreeNode, OrderedChildren };
