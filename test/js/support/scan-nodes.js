'use strict';

// Every node of a FolderScan, by path, with `pick(node)`: walked without recursion, so a deep
// chain is no limit.
function nodesByPath(scan, pick) {
  const found = new Map();
  const pending = [scan];
  while (pending.length > 0) {
    const node = pending.pop();
    found.set(node.path, pick(node));
    for (const child of node.children ?? []) pending.push(child);
  }
  return found;
}

module.exports = { nodesByPath };
