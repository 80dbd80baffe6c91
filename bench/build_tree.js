'use strict';

// Builds the synthetic trees with synchronous calls in a loop. Files get their size with
// ftruncate, so they are sparse: st_size is what the walkers sum, and no data is written back
// to the disk while the timings run.
const fs = require('node:fs');
const path = require('node:path');
const { createFileSizes } = require('./file_sizes');

function createFile(filePath, size) {
  const fd = fs.openSync(filePath, 'w');
  try {
    if (size > 0) fs.ftruncateSync(fd, size);
  } finally {
    fs.closeSync(fd);
  }
}

function fanoutDirectories(root, fanouts) {
  const directories = [];
  let level = [root];
  for (const fanout of fanouts) {
    const next = [];
    for (const parent of level) {
      for (let i = 0; i < fanout; i += 1) next.push(path.join(parent, `d${i}`));
    }
    directories.push(...next);
    level = next;
  }
  return directories;
}

// Directories at every level below the root share the files evenly; the root holds none.
function buildFanout(root, shape, stats, nextSize) {
  const directories = fanoutDirectories(root, shape.fanouts);
  for (const directory of directories) fs.mkdirSync(directory);
  const perDirectory = Math.floor(shape.files / directories.length);
  const remainder = shape.files % directories.length;
  directories.forEach((directory, index) => {
    const count = perDirectory + (index < remainder ? 1 : 0);
    for (let i = 0; i < count; i += 1) stats.addFile(path.join(directory, `f${i}`), nextSize());
  });
  stats.directoryPaths.push(...directories);
}

function buildChain(root, shape, stats, nextSize) {
  let directory = root;
  for (let level = 0; level < shape.levels; level += 1) {
    for (let i = 0; i < shape.filesPerLevel; i += 1) stats.addFile(path.join(directory, `f${i}`), nextSize());
    directory = path.join(directory, 'd');
    fs.mkdirSync(directory);
    stats.directoryPaths.push(directory);
  }
}

function buildFlat(root, shape, stats, nextSize) {
  for (let i = 0; i < shape.entries; i += 1) stats.addFile(path.join(root, `f${i}`), nextSize());
}

// One heavy child holding `heavyShare` of the files in a fanout of its own, and `lightChildren`
// small fanouts sharing the rest: one subtree far larger than its siblings, as node_modules is.
function buildSkewed(root, shape, stats, nextSize) {
  const heavyFiles = Math.round(shape.files * shape.heavyShare);
  const lightFiles = shape.files - heavyFiles;
  const children = [{ name: 'node_modules', fanouts: shape.heavyFanouts, files: heavyFiles }];
  for (let i = 0; i < shape.lightChildren; i += 1) {
    const files = Math.floor(lightFiles / shape.lightChildren) + (i < lightFiles % shape.lightChildren ? 1 : 0);
    children.push({ name: `src${i}`, fanouts: shape.lightFanouts, files });
  }
  for (const child of children) {
    const childRoot = path.join(root, child.name);
    fs.mkdirSync(childRoot);
    stats.directoryPaths.push(childRoot);
    buildFanout(childRoot, child, stats, nextSize);
  }
}

// A full binary tree of directories `depth` levels below the root, `filesPerDirectory` files in
// each directory, the root included.
function buildBinary(root, shape, stats, nextSize) {
  let level = [root];
  for (let depth = 0; depth <= shape.depth; depth += 1) {
    const next = [];
    for (const directory of level) {
      for (let i = 0; i < shape.filesPerDirectory; i += 1) stats.addFile(path.join(directory, `f${i}`), nextSize());
      if (depth === shape.depth) continue;
      for (const side of ['l', 'r']) {
        const child = path.join(directory, side);
        fs.mkdirSync(child);
        stats.directoryPaths.push(child);
        next.push(child);
      }
    }
    level = next;
  }
}

const builders = { fanout: buildFanout, chain: buildChain, flat: buildFlat, skewed: buildSkewed, binary: buildBinary };

// The directories' own sizes, which du -sb and get-folder-size add to the files' sizes.
function directoryBytes(directoryPaths) {
  let total = 0n;
  for (const directory of directoryPaths) total += BigInt(fs.lstatSync(directory).size);
  return total;
}

// Creates `root` (which must not exist) and the tree `shape` below it; returns what it made,
// with the exact total of the regular files' sizes and the sum of the directories' own sizes.
function buildTree(root, shape) {
  fs.mkdirSync(root);
  const nextSize = createFileSizes();
  const stats = {
    files: 0,
    directoryPaths: [root],
    totalBytes: 0n,
    addFile(filePath, size) {
      createFile(filePath, size);
      this.files += 1;
      this.totalBytes += BigInt(size);
    },
  };
  builders[shape.kind](root, shape, stats, nextSize);
  return {
    root,
    files: stats.files,
    directories: stats.directoryPaths.length - 1,
    totalBytes: stats.totalBytes,
    directoryBytes: directoryBytes(stats.directoryPaths),
  };
}

module.exports = { buildTree };
