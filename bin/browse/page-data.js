'use strict';

// The part of the entry tree a page carries, bounded whatever the tree's size: directories are
// opened largest first until a budget of boxes is spent, each keeping its largest entries and
// summing the rest into one box. A node is [name, size, kind, children?, hidden?]: kind 0 a
// directory, 1 a file, 2 another kind, 3 the box of the rest; `hidden` counts the entries of a
// directory summed without being shown.
const { displayName } = require('./display-text.js');

const DIRECTORY = 0;
const FILE = 1;
const OTHER = 2;
const REST = 3;

/** A max-heap of directories by size. */
class Heap {
  constructor() {
    this.items = [];
  }

  push(item) {
    const items = this.items;
    items.push(item);
    let at = items.length - 1;
    while (at > 0) {
      const up = (at - 1) >> 1;
      if (items[up].size >= items[at].size) break;
      [items[up], items[at]] = [items[at], items[up]];
      at = up;
    }
  }

  pop() {
    const items = this.items;
    const top = items[0];
    const last = items.pop();
    if (items.length > 0) {
      items[0] = last;
      let at = 0;
      for (;;) {
        const left = 2 * at + 1;
        const right = left + 1;
        let largest = at;
        if (left < items.length && items[left].size > items[largest].size) largest = left;
        if (right < items.length && items[right].size > items[largest].size) largest = right;
        if (largest === at) break;
        [items[largest], items[at]] = [items[at], items[largest]];
        at = largest;
      }
    }
    return top;
  }

  get size() {
    return this.items.length;
  }
}

// Directories of more children than this, in a tree kept native (native-tree.js), are ordered
// by the add-on and only their largest become nodes.
const NATIVE_ORDER_FROM = 4096;

/** A directory's `count` largest children, and how many are left. */
function largestChildren(node, count, apparent) {
  const childCount = node.childCount ?? 0;
  if (node.orderedView && childCount > NATIVE_ORDER_FROM) {
    const view = node.orderedView(apparent ? 'apparentBytes' : 'diskBytes', false);
    if (view) {
      const shown = [];
      for (let i = 0; i < Math.min(count, view.length); i++) shown.push(view.at(i));
      return { shown, left: view.length - shown.length };
    }
  }
  const size = apparent ? 'asize' : 'dsize';
  const children = node.children.slice().sort((a, b) => b[size] - a[size]);
  return { shown: children.slice(0, count), left: Math.max(children.length - count, 0) };
}

/**
 * @param {object} tree the entry tree's root
 * @param {{ apparent: boolean, budget?: number, perDirectory?: number }} options
 * @returns {Array} the root's node
 */
function pageData(tree, { apparent, budget = 40000, perDirectory = 200 }) {
  const sizeOf = (node) => (apparent ? node.asize : node.dsize);
  const make = (node) => {
    const kind = node.children ? DIRECTORY : node.kind === 'file' ? FILE : OTHER;
    const out = [displayName(node.name), sizeOf(node), kind];
    if (node.children) out.push([], node.items - 1);
    return out;
  };
  const root = make(tree);
  const heap = new Heap();
  heap.push({ node: tree, out: root, size: sizeOf(tree) });
  let spent = 1;
  while (heap.size > 0 && spent < budget) {
    const { node, out } = heap.pop();
    const { shown, left } = largestChildren(node, perDirectory, apparent);
    let shownSize = 0;
    let shownItems = 0;
    for (const child of shown) {
      const childOut = make(child);
      out[3].push(childOut);
      shownSize += sizeOf(child);
      shownItems += child.items;
      if (child.children && child.children.length > 0) heap.push({ node: child, out: childOut, size: sizeOf(child) });
    }
    if (left > 0) {
      // What is not shown, from the directory's totals: its entries need not be read.
      const own = apparent ? node.self.asize : node.self.dsize;
      out[3].push([`(${left} more)`, sizeOf(node) - own - shownSize, REST, undefined, node.items - 1 - shownItems]);
    }
    out[4] = 0;
    spent += out[3].length;
  }
  return root;
}

module.exports = { pageData, DIRECTORY, FILE, OTHER, REST };
