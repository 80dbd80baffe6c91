'use strict';

// What the command writes besides du's lines: the entry trees the --tree picture is drawn
// from, the --json objects and the messages for failures. Paths are kept as bytes: a FILE is
// written exactly as it was given (also one read from --files0-from that is not valid
// UTF-8), and an entry below it as du names it. Trees of any depth are walked with a stack of
// their own, never by recursion.
const { quoteFileName } = require('./shell-quote.js');
const { systemErrorText } = require('./system-error-text.js');
const { displayPath } = require('./display-path.js');

const SLASH = 0x2f;

/**
 * A measured entry as the views show it.
 * @typedef {{ path: Buffer, name: Buffer, size: bigint, scan: object, kind: string, children?: Entry[] }} Entry
 */

/** Bytes of a path or name given as a string (UTF-8) or a Buffer. */
function bytesOf(text) {
  return typeof text === 'string' ? Buffer.from(text, 'utf8') : text;
}

/** The last name of a path. */
function lastName(path) {
  const bytes = bytesOf(path);
  let end = bytes.length;
  while (end > 1 && bytes[end - 1] === SLASH) end -= 1;
  return bytes.subarray(bytes.lastIndexOf(SLASH, end - 1) + 1, end);
}

/**
 * The entries of one FILE's scan, each with its size by the shown measure.
 * @param {object} scan a FolderScan
 * @param {Buffer} operand the FILE as given
 * @param {(counts: object) => bigint} measure
 * @returns {Entry}
 */
function entryTree(scan, operand, measure) {
  const make = (node, path, name) => ({ path, name, size: measure(node), scan: node, kind: node.kind ?? 'directory' });
  const root = make(scan, operand, operand);
  const pending = [root];
  while (pending.length > 0) {
    const entry = /** @type {Entry} */ (pending.pop());
    if (entry.scan.children === undefined) continue;
    entry.children = entry.scan.children.map((child) => {
      const name = child.name !== undefined ? bytesOf(child.name) : lastName(child.path);
      return make(child, Buffer.concat([entry.path, Buffer.from('/'), name]), name);
    });
    pending.push(.../** @type {Entry[]} */ (entry.children));
  }
  return root;
}

/**
 * A failure as du words it: "cannot read directory 'x/y': Permission denied" for a directory
 * that cannot be opened or listed, "cannot access 'x': No such file or directory" for a name
 * that cannot be examined (a dangling link followed: no reason, as du).
 * @param {Error & { syscall?: string, path?: string | Buffer }} error
 * @param {Buffer} operand the FILE whose walk met the failure
 * @param {string} program
 * @param {boolean} [noReason]
 * @returns {Buffer} one line
 */
function formatFailure(error, operand, program, noReason = false) {
  const reason = noReason ? '' : `: ${systemErrorText(error)}`;
  const path = error.path === undefined ? operand : failedPath(bytesOf(error.path), operand);
  const reading = ['opendir', 'scandir', 'readdir', 'getdents', 'getdents64'].includes(error.syscall ?? '');
  const what = error.path === undefined ? '' : reading ? 'cannot read directory ' : 'cannot access ';
  return Buffer.concat([Buffer.from(`${program}: ${what}`), quoteFileName(path), Buffer.from(`${reason}\n`)]);
}

// The path of a failure as du names it: the FILE as given, or an entry below it.
function failedPath(path, operand) {
  if (path.equals(operand) || path.equals(Buffer.from(operand.toString('utf8'), 'utf8'))) return operand;
  return displayPath(operand, path, 1);
}

/**
 * One FILE's --json object: every FolderScan field, byte counts as decimal strings (a JSON
 * number cannot hold every count exactly), errors as plain objects; a FILE that could not be
 * measured at all has "error" instead of the counts.
 * @param {object} outcome
 * @param {Buffer} operand
 */
function jsonObject(outcome, operand) {
  const path = operand.toString('utf8');
  if (outcome.kind === 'failed') return { path, error: errorJson(outcome.error) };
  const root = scanJson(outcome.scan, path);
  const pending = [[outcome.scan, root]];
  while (pending.length > 0) {
    const [scan, object] = /** @type {(typeof pending)[number]} */ (pending.pop());
    if (scan.children === undefined) continue;
    object.children = scan.children.map((child) => {
      const childObject = scanJson(child, bytesOf(child.path).toString('utf8'));
      pending.push([child, childObject]);
      return childObject;
    });
  }
  return root;
}

function scanJson(scan, path) {
  const object = {
    path,
    bytes: String(scan.bytes),
    apparentBytes: String(scan.apparentBytes),
    diskBytes: String(scan.diskBytes),
    files: scan.files,
    directories: scan.directories,
  };
  // What the engine adds (kind, inodes, own counts, times, rest) is passed on, BigInts as text.
  for (const field of ['kind', 'inodes', 'mtimeNs', 'atimeNs', 'ctimeNs']) {
    if (scan[field] !== undefined) object[field] = typeof scan[field] === 'bigint' ? String(scan[field]) : scan[field];
  }
  for (const field of ['own', 'rest']) if (scan[field] !== undefined) object[field] = countsJson(scan[field]);
  if (scan.errors !== undefined) object.errors = scan.errors.map(errorJson);
  if (scan.alreadySeen) object.alreadySeen = true;
  if (scan.symbolicLink) object.symbolicLink = true;
  return object;
}

function countsJson(counts) {
  return Object.fromEntries(
    Object.entries(counts).map(([key, value]) => [key, typeof value === 'bigint' ? String(value) : value]),
  );
}

function errorJson(error) {
  const object = { message: error.message };
  for (const field of ['code', 'errno', 'syscall', 'path']) {
    if (error[field] !== undefined)
      object[field] = Buffer.isBuffer(error[field]) ? error[field].toString('utf8') : error[field];
  }
  return object;
}

module.exports = { bytesOf, entryTree, formatFailure, jsonObject };
