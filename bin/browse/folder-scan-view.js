'use strict';

// An entry tree seen as scanFolder's FolderScan (directories only, down to a depth) or as
// streamEntries' records, so that a loaded export is printed by the command's own views
// exactly as a scan would be.
const { pathOf } = require('./entry-tree.js');

/**
 * @param {object} tree the entry tree's root
 * @param {number} depth how many levels of subdirectories get `children`
 */
function folderScanOf(tree, depth) {
  const counts = new Map();
  // Files and directories below each directory, bottom up without recursion.
  const order = [];
  const stack = [tree];
  while (stack.length > 0) {
    const node = stack.pop();
    order.push(node);
    for (const child of node.children ?? []) stack.push(child);
  }
  for (let i = order.length - 1; i >= 0; i--) {
    const node = order[i];
    if (!node.children) continue;
    let files = 0;
    let directories = 1;
    let bytes = 0;
    for (const child of node.children) {
      if (child.children) {
        const below = counts.get(child);
        files += below.files;
        directories += below.directories;
        bytes += below.bytes;
      } else if (child.kind === 'file') {
        files += 1;
        bytes += child.asize;
      }
    }
    counts.set(node, { files, directories, bytes });
  }
  const make = (node, level, path) => {
    const { files, directories, bytes } = counts.get(node);
    const scan = {
      path,
      bytes: BigInt(bytes),
      apparentBytes: BigInt(node.asize),
      diskBytes: BigInt(node.dsize),
      files,
      directories,
      errors: [],
    };
    if (level < depth) {
      scan.children = node.children
        .filter((child) => child.children)
        .map((child) => make(child, level + 1, pathOf(child).toString('utf8')));
    }
    return scan;
  };
  return make(tree, 0, tree.name.toString('utf8'));
}

/**
 * The records streamEntries would give for the tree, in du's order: depth first in the order
 * of the export, an entry's contents before it, the root last; only entries down to `depth`
 * have one, but each covers everything below it. An export holds modification times only:
 * `mtimeNs` is the newest at and below an entry, where the export has times at all.
 * @param {object} tree the entry tree's root
 * @param {number} depth the deepest entries that get a record (0 for the root alone)
 * @returns {Generator<object>}
 */
function* recordsOf(tree, depth) {
  const stack = [{ node: tree, level: 0, path: Buffer.from(tree.name), next: 0, newest: timeOf(tree) }];
  while (stack.length > 0) {
    const frame = stack[stack.length - 1];
    const { node, level, path } = frame;
    const children = node.children ?? [];
    if (frame.next < children.length) {
      const child = children[frame.next];
      frame.next += 1;
      const childPath = Buffer.concat([path, Buffer.from('/'), child.name]);
      stack.push({ node: child, level: level + 1, path: childPath, next: 0, newest: timeOf(child) });
      continue;
    }
    stack.pop();
    const parent = stack[stack.length - 1];
    if (parent !== undefined) parent.newest = newer(parent.newest, frame.newest);
    if (level <= depth) yield recordOf(node, level, path, frame.newest);
  }
}

function recordOf(node, level, path, newest) {
  const kind = node.children ? 'directory' : node.kind;
  // A directory's own counts (du -S) leave out its subdirectories, not its other entries.
  const own = { apparentBytes: BigInt(node.self.asize), diskBytes: BigInt(node.self.dsize), inodes: 1 };
  if (node.children) {
    for (const child of node.children) {
      if (child.children) continue;
      own.apparentBytes += BigInt(child.asize);
      own.diskBytes += BigInt(child.dsize);
      own.inodes += 1;
    }
  } else {
    own.apparentBytes = BigInt(node.asize);
    own.diskBytes = BigInt(node.dsize);
  }
  const record = {
    path,
    depth: level,
    kind,
    apparentBytes: BigInt(node.asize),
    diskBytes: BigInt(node.dsize),
    inodes: node.items,
    own,
  };
  if (node.excluded !== undefined) record.excluded = true;
  if (newest !== undefined) record.mtimeNs = newest;
  return record;
}

function timeOf(node) {
  return node.mtime === undefined ? undefined : BigInt(node.mtime) * 1_000_000_000n;
}

function newer(a, b) {
  if (a === undefined) return b;
  if (b === undefined) return a;
  return a > b ? a : b;
}

module.exports = { folderScanOf, recordsOf };
