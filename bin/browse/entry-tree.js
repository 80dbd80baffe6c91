'use strict';

// The one tree every view uses (the browser, the export, the page), made from a scan or from an
// imported export. A node: { name: Buffer, kind, asize, dsize, items, self: { asize, dsize },
// children?: Node[], parent?: Node, error?, excluded?, ino?, dev?, nlink?, hardLink?, mtime? }.
// `asize`/`dsize` are apparent size and disk usage of the node and everything below it, `items`
// the entries counted at and below it (the node itself included, as du --inodes counts), `self`
// what the entry itself takes (a directory without its contents). Sizes are Numbers: exact up to
// 2^53 bytes, which no file system reaches.

const KINDS = ['directory', 'file', 'symlink', 'fifo', 'socket', 'blockDevice', 'characterDevice'];

/**
 * A node of its own values; totals come from `sumUp`. Its links and device are there from the
 * start, undefined: nodes of one shape keep the walks over a million of them fast.
 */
function makeNode(name, kind, selfAsize, selfDsize) {
  return {
    name,
    kind,
    asize: selfAsize,
    dsize: selfDsize,
    items: 1,
    self: { asize: selfAsize, dsize: selfDsize },
    children: /** @type {any[] | undefined} */ (undefined),
    parent: /** @type {any} */ (undefined),
    dev: /** @type {number | undefined} */ (undefined),
  };
}

/**
 * Totals of every directory from its children and its own values, bottom up without recursion
 * (an import may be thousands of levels deep). Sets `parent` on each child.
 */
function sumUp(root) {
  // The directories, each before those below it; the other entries have nothing to sum, so they
  // are only given their parent (a million files are not pushed and popped twice over).
  const order = [];
  const stack = [root];
  while (stack.length > 0) {
    const node = stack.pop();
    if (!node.children) continue;
    order.push(node);
    for (const child of node.children) {
      child.parent = node;
      if (child.children) stack.push(child);
    }
  }
  for (let i = order.length - 1; i >= 0; i--) {
    const node = order[i];
    if (!node.children) continue;
    let asize = node.self.asize;
    let dsize = node.self.dsize;
    let items = 1;
    for (const child of node.children) {
      asize += child.asize;
      dsize += child.dsize;
      items += child.items;
    }
    node.asize = asize;
    node.dsize = dsize;
    node.items = items;
  }
  return root;
}

/** Takes a node out of its parent, the ancestors' totals with it. */
function detach(node) {
  const parent = node.parent;
  if (!parent) return;
  const at = parent.children.indexOf(node);
  if (at !== -1) parent.children.splice(at, 1);
  adjustAncestors(parent, -node.asize, -node.dsize, -node.items);
  node.parent = undefined;
}

/** Puts `fresh` where `old` was (a rescan), the ancestors' totals following. */
function replace(old, fresh) {
  const parent = old.parent;
  fresh.name = old.name;
  if (!parent) return fresh;
  parent.children[parent.children.indexOf(old)] = fresh;
  fresh.parent = parent;
  adjustAncestors(parent, fresh.asize - old.asize, fresh.dsize - old.dsize, fresh.items - old.items);
  return fresh;
}

function adjustAncestors(from, asize, dsize, items) {
  for (let node = from; node; node = node.parent) {
    node.asize += asize;
    node.dsize += dsize;
    node.items += items;
    node.sorted = undefined;
    node.changed = true;
  }
}

/**
 * Whether a node is a directory one can open: a node of native-tree.js says so without reading
 * its children.
 */
function opens(node) {
  return node.opens ?? node.children !== undefined;
}

/** The names from the root's child down to `node` (the root itself has none). */
function namesFromRoot(node) {
  const names = [];
  for (let at = node; at.parent; at = at.parent) names.push(at.name);
  return names.reverse();
}

/** The path of a node as bytes: the root's name, then '/' and each name. */
function pathOf(node) {
  const names = namesFromRoot(node);
  let root = node;
  while (root.parent) root = root.parent;
  const parts = [root.name];
  for (const name of names) {
    if (parts.length > 1 || root.name[root.name.length - 1] !== 0x2f) parts.push(Buffer.from('/'));
    parts.push(name);
  }
  return Buffer.concat(parts);
}

/**
 * Children ordered as asked, cached on the directory until it changes: a directory of a million
 * entries is sorted once, not at every key.
 * @param {{ by: 'size' | 'name' | 'items', apparent: boolean, reverse: boolean }} order
 */
function sortedChildren(node, order) {
  const key = `${order.by} ${order.apparent} ${order.reverse}`;
  if (node.sorted && node.sorted.key === key && node.sorted.length === node.children.length) return node.sorted.list;
  const list = node.children.slice();
  const size = order.apparent ? 'asize' : 'dsize';
  const byName = (a, b) => Buffer.compare(a.name, b.name);
  let compare;
  if (order.by === 'name') compare = byName;
  else if (order.by === 'items') compare = (a, b) => b.items - a.items || byName(a, b);
  else compare = (a, b) => b[size] - a[size] || byName(a, b);
  list.sort(order.reverse ? (a, b) => compare(b, a) : compare);
  node.sorted = { key, length: list.length, list };
  return list;
}

/** The nodes from the root's child down to `node`. */
function nodesFromRoot(node) {
  const nodes = [];
  for (let at = node; at.parent; at = at.parent) nodes.push(at);
  return nodes.reverse();
}

module.exports = {
  KINDS,
  makeNode,
  sumUp,
  detach,
  replace,
  namesFromRoot,
  nodesFromRoot,
  pathOf,
  sortedChildren,
  opens,
};
