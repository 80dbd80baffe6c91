'use strict';

// An entry tree seen as scanFolder's FolderScan (directories only, down to a depth), so that a
// loaded export is printed by the command's own views exactly as a scan would be.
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

module.exports = { folderScanOf };
