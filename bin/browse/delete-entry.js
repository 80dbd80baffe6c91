'use strict';

// Deleting an entry of a scan without ever following a link, as the engine walks: the root is
// opened and checked against the device and inode it had at the scan, each directory on the way
// is opened relative to the one above it with O_NOFOLLOW | O_DIRECTORY, and the entry is removed
// relative to its parent's handle. Node.js has no openat or unlinkat; on Linux, a path through
// /proc/self/fd/N resolves the open directory N itself, never its path, so
// `/proc/self/fd/N/name` is `name` relative to that handle. A directory is removed depth first
// the same way, each subdirectory opened without following links, checked against what lstat
// found, and never left for another file system. When the scan kept each entry's device and
// inode, every directory on the way and the entry itself must still have them: a name swapped
// for another file (or a link) since the scan is refused. The first failure stops everything.
const fs = require('node:fs');
const { kindOf } = require('./scan-tree.js');

const { O_RDONLY, O_DIRECTORY, O_NOFOLLOW } = fs.constants;
const OPEN_BENEATH = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

class DeleteRefused extends Error {}

function beneath(fd, name) {
  return Buffer.concat([Buffer.from(`/proc/self/fd/${fd}/`), name]);
}

function sameInode(a, b) {
  return a.dev === b.dev && a.ino === b.ino;
}

function changed(name) {
  return new DeleteRefused(`${name} has changed since the scan; nothing was deleted`);
}

/** Opens a directory below `fd` without following a link; a link or a non-directory is refused. */
function openBelow(fd, name, shown) {
  try {
    return fs.openSync(beneath(fd, name), OPEN_BENEATH);
  } catch (error) {
    if (error.code === 'ELOOP' || error.code === 'ENOTDIR') throw changed(shown);
    throw error;
  }
}

function removeTree(parentFd, name, expected, progress) {
  const fd = openBelow(parentFd, name, progress.shown);
  try {
    if (!sameInode(fs.fstatSync(fd, { bigint: true }), expected)) throw changed(progress.shown);
    const entries = fs.readdirSync(`/proc/self/fd/${fd}`, { encoding: 'buffer' });
    for (const entry of entries) {
      const stats = fs.lstatSync(beneath(fd, entry), { bigint: true });
      if (stats.isDirectory()) {
        if (stats.dev !== expected.dev) {
          throw new DeleteRefused(`a directory inside is on another file system; stopped there`);
        }
        removeTree(fd, entry, stats, progress);
      } else {
        fs.unlinkSync(beneath(fd, entry));
      }
      progress.removed += 1;
    }
  } finally {
    fs.closeSync(fd);
  }
  if (!sameInode(fs.lstatSync(beneath(parentFd, name), { bigint: true }), expected)) throw changed(progress.shown);
  fs.rmdirSync(beneath(parentFd, name));
}

/**
 * @param {Buffer} rootPath the scanned root
 * @param {{ dev: bigint, ino: bigint }} identity the root's device and inode at the scan
 * @param {Buffer[]} names from the root's entry down to the entry to delete
 * @param {string} kind the entry's kind at the scan
 * @param {string} shown the entry's name as the screen shows it, for messages
 * @param {({ dev: bigint, ino: bigint } | undefined)[]} [identities] what the scan saw of each of
 *   `names`, where it kept it
 * @returns {{ removed: number }} how many entries went (the entry itself included)
 * @throws {Error} a system error or a DeleteRefused; `removed` on it says how many went before
 */
function deleteEntry(rootPath, identity, names, kind, shown, identities = []) {
  if (names.length === 0) throw new DeleteRefused('the root of the scan is not deleted here');
  if (!fs.existsSync('/proc/self/fd')) throw new DeleteRefused('deleting needs /proc (to act relative to handles)');
  const progress = { removed: 0, shown };
  let fd = fs.openSync(rootPath, O_RDONLY | O_DIRECTORY);
  try {
    if (!sameInode(fs.fstatSync(fd, { bigint: true }), identity)) throw changed('the scanned directory');
    const unlike = (stats, at) => identities[at] !== undefined && !sameInode(stats, identities[at]);
    for (let at = 0; at < names.length - 1; at++) {
      const next = openBelow(fd, names[at], shown);
      fs.closeSync(fd);
      fd = next;
      if (unlike(fs.fstatSync(fd, { bigint: true }), at)) throw changed(shown);
    }
    const last = names[names.length - 1];
    const stats = fs.lstatSync(beneath(fd, last), { bigint: true });
    if (kindOf(stats) !== kind || unlike(stats, names.length - 1)) throw changed(shown);
    if (stats.isDirectory()) removeTree(fd, last, stats, progress);
    else fs.unlinkSync(beneath(fd, last));
    progress.removed += 1;
    return { removed: progress.removed };
  } catch (error) {
    error.removed = progress.removed;
    throw error;
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { deleteEntry, DeleteRefused };
