'use strict';

// A scan made into the entry tree: scanFolder with every entry, at every depth, names as bytes.
// An engine that lists directories only (before files became entries of a scan) is completed
// here by listing each directory's other entries, so that the browser works on either.
const fs = require('node:fs');
const path = require('node:path');
const { makeNode, sumUp } = require('./entry-tree.js');

/**
 * @param {{ scanFolder: Function }} engine
 * @param {string | Buffer} root
 * @param {{ hardLinks?: 'once' | 'each', oneFileSystem?: boolean, exclude?: string[], threads?: number,
 *   signal?: AbortSignal, onProgress?: Function }} options
 * @returns {Promise<{ tree: object, identity: { dev: bigint, ino: bigint }, errors: Error[] }>}
 */
async function scanTree(engine, root, options) {
  const stats = fs.statSync(root, { bigint: true });
  // The browser, an export and a page show a directory; ncdu's format has one at its root.
  if (!stats.isDirectory()) {
    throw Object.assign(new Error(`ENOTDIR: not a directory, scan '${root}'`), { code: 'ENOTDIR', path: String(root) });
  }
  const scan = await engine.scanFolder(root, {
    errors: 'report',
    hardLinks: options.hardLinks ?? 'once',
    oneFileSystem: options.oneFileSystem ?? false,
    exclude: options.exclude ?? [],
    depth: Infinity,
    entries: 'all',
    encoding: 'buffer',
    ...(options.threads !== undefined && { threads: options.threads }),
    ...(options.signal !== undefined && { signal: options.signal }),
    ...(options.onProgress !== undefined && { onProgress: options.onProgress }),
  });
  const rootName = typeof root === 'string' ? Buffer.from(root) : root;
  const tree = scan.kind === undefined ? fromDirectoryScan(scan, rootName, options) : fromEntryScan(scan, rootName);
  tree.dev = Number(stats.dev);
  return { tree: sumUp(tree), identity: { dev: stats.dev, ino: stats.ino }, errors: scan.errors ?? [] };
}

function bytesOf(text) {
  return typeof text === 'string' ? Buffer.from(text) : text;
}

// A scan with kinds: each directory's own values, less its other entries, are what it takes itself.
function fromEntryScan(scan, rootName) {
  const make = (entry, name) => {
    if (entry.kind !== 'directory') {
      return makeNode(name, entry.kind, Number(entry.apparentBytes), Number(entry.diskBytes));
    }
    const children = (entry.children ?? []).map((child) => make(child, bytesOf(child.name)));
    let asize = Number(entry.own?.apparentBytes ?? entry.apparentBytes);
    let dsize = Number(entry.own?.diskBytes ?? entry.diskBytes);
    for (const child of children) {
      if (child.kind === 'directory') continue;
      asize -= child.self.asize;
      dsize -= child.self.dsize;
    }
    const node = makeNode(name, 'directory', Math.max(asize, 0), Math.max(dsize, 0));
    if (entry.rest) children.push(restNode(entry.rest));
    node.children = children;
    return node;
  };
  return make(scan, rootName);
}

function restNode(rest) {
  const node = makeNode(
    Buffer.from(`(${rest.count} more)`),
    'file',
    Number(rest.apparentBytes),
    Number(rest.diskBytes),
  );
  node.items = rest.inodes ?? rest.count;
  return node;
}

// A directory-only scan: its directories are listed here for their other entries, each entry
// (the directories too) taking what lstat says, a file with several names counted at the first
// name met, as the scan counts it.
function fromDirectoryScan(scan, rootName, options) {
  const seen = new Set();
  const once = (options.hardLinks ?? 'once') === 'once';
  const sizes = (stats) => {
    const key = `${stats.dev}:${stats.ino}`;
    const counted = stats.isDirectory() || !(once && stats.nlink > 1 && seen.has(key));
    if (stats.nlink > 1 && !stats.isDirectory()) seen.add(key);
    return counted ? [stats.size, stats.blocks * 512] : [0, 0];
  };
  const make = (entry, dirPath, name, stats) => {
    const byName = new Map((entry.children ?? []).map((child) => [path.basename(child.path), child]));
    const node = makeNode(name, 'directory', ...sizes(stats));
    node.children = [];
    let listing = [];
    try {
      listing = fs.readdirSync(dirPath, { withFileTypes: true, encoding: 'buffer' });
    } catch {
      node.error = true;
    }
    for (const dirent of listing) {
      const childPath = Buffer.concat([dirPath, Buffer.from('/'), dirent.name]);
      let childStats;
      try {
        childStats = fs.lstatSync(childPath);
      } catch {
        continue;
      }
      if (childStats.isDirectory()) {
        const sub = byName.get(dirent.name.toString());
        if (sub) node.children.push(make(sub, childPath, dirent.name, childStats));
        continue;
      }
      node.children.push(makeNode(dirent.name, kindOf(childStats), ...sizes(childStats)));
    }
    return node;
  };
  return make(scan, rootName, rootName, fs.statSync(rootName));
}

function kindOf(stats) {
  if (stats.isFile()) return 'file';
  if (stats.isSymbolicLink()) return 'symlink';
  if (stats.isFIFO()) return 'fifo';
  if (stats.isSocket()) return 'socket';
  if (stats.isBlockDevice()) return 'blockDevice';
  if (stats.isCharacterDevice()) return 'characterDevice';
  return 'directory';
}

module.exports = { scanTree, kindOf };
