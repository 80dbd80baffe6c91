'use strict';

// What the command writes for measured FILEs: du's lines, the --json objects and the messages
// for failures. Paths are kept as bytes: a FILE is written exactly as it was given (also one
// read from --files0-from that is not valid UTF-8), and a directory below it as du names it,
// the FILE, one '/' and the name ("a/" gives "a/b", "/" gives "/usr").
const { formatSize, meetsThreshold } = require('./size-text.js');
const { quoteFileName } = require('./shell-quote.js');
const { systemErrorText } = require('./system-error-text.js');

const SLASH = 0x2f;

/**
 * A measured directory (or FILE) as the views show it.
 * @typedef {{ path: Buffer, name: Buffer, size: bigint, scan: object, children?: Entry[] }} Entry
 */

/** Bytes of a path or name given as a string (UTF-8) or a Buffer. */
function bytesOf(text) {
  return typeof text === 'string' ? Buffer.from(text, 'utf8') : text;
}

/** A name below a directory, joined the way du joins them. */
function joinPath(parent, name) {
  const separator = parent.length > 0 && parent[parent.length - 1] === SLASH ? [] : [Buffer.from('/')];
  return Buffer.concat([parent, ...separator, name]);
}

/**
 * The entries of one FILE's scan: its size by the chosen measure (disk usage or apparent
 * size) and its subdirectories, when the scan has them.
 * @param {object} scan a FolderScan
 * @param {string | Buffer} operand the FILE as given
 * @param {boolean} apparent
 * @returns {Entry}
 */
function entryTree(scan, operand, apparent) {
  const path = bytesOf(operand);
  return toEntry(scan, path, path, apparent);
}

function toEntry(scan, path, name, apparent) {
  const entry = { path, name, size: apparent ? scan.apparentBytes : scan.diskBytes, scan };
  if (scan.children !== undefined) {
    entry.children = scan.children.map((child) => {
      const childName = Buffer.from(child.path.slice(child.path.lastIndexOf('/') + 1), 'utf8');
      return toEntry(child, joinPath(path, childName), childName, apparent);
    });
  }
  return entry;
}

/**
 * du's lines for one FILE: every directory of the entry tree, the contents before the
 * directory that holds them (siblings in byte order of their names), each one whose size
 * passes the threshold.
 * @returns {Buffer}
 */
function formatLines(root, { format, threshold, nullLines }) {
  const end = Buffer.from(nullLines ? '\0' : '\n');
  const parts = [];
  const visit = (entry) => {
    if (entry.children !== undefined) {
      for (const child of [...entry.children].sort((a, b) => Buffer.compare(a.name, b.name))) visit(child);
    }
    if (meetsThreshold(entry.size, threshold)) parts.push(sizeLine(entry.size, entry.path, format, end));
  };
  visit(root);
  return Buffer.concat(parts);
}

function sizeLine(size, path, format, end) {
  return Buffer.concat([Buffer.from(`${formatSize(size, format)}\t`), path, end]);
}

/** The -c line. */
function formatTotalLine(size, { format, nullLines }) {
  return sizeLine(size, Buffer.from('total'), format, Buffer.from(nullLines ? '\0' : '\n'));
}

/**
 * A failure as du words it: "cannot read directory '/x/y': Permission denied" for a
 * directory that cannot be opened or listed, "cannot access 'x': No such file or directory"
 * for a name that cannot be examined.
 * @param {Error & { syscall?: string, path?: string }} error
 * @param {string | Buffer} operand the FILE whose walk met the failure
 * @returns {Buffer} one line, "dirtally: " first
 */
function formatFailure(error, operand) {
  const text = systemErrorText(error);
  if (error.path === undefined) {
    return Buffer.concat([Buffer.from('dirtally: '), quoteFileName(bytesOf(operand)), Buffer.from(`: ${text}\n`)]);
  }
  const quoted = quoteFileName(failedPath(String(error.path), operand));
  const reading = ['opendir', 'scandir', 'readdir', 'getdents', 'getdents64'].includes(error.syscall ?? '');
  const what = reading ? 'cannot read directory ' : 'cannot access ';
  return Buffer.concat([Buffer.from(`dirtally: ${what}`), quoted, Buffer.from(`: ${text}\n`)]);
}

// The path of a failure, written with the FILE's own bytes and du's joining of names.
function failedPath(errorPath, operand) {
  const operandBytes = bytesOf(operand);
  const root = typeof operand === 'string' ? operand : operand.toString('utf8');
  if (errorPath === root) return operandBytes;
  if (errorPath.startsWith(`${root}/`)) return joinPath(operandBytes, Buffer.from(errorPath.slice(root.length + 1)));
  return Buffer.from(errorPath, 'utf8');
}

/**
 * One FILE's --json object: every FolderScan field, byte counts as decimal strings (a JSON
 * number cannot hold every count exactly), errors as plain objects; a FILE that could not be
 * measured at all has "error" instead of the counts.
 * @param {import('./measure.js').Outcome} outcome
 * @param {string | Buffer} operand
 */
function jsonObject(outcome, operand) {
  const path = typeof operand === 'string' ? operand : operand.toString('utf8');
  if (outcome.kind === 'failed') return { path, error: errorJson(outcome.error) };
  return scanJson(outcome.scan, path);
}

function scanJson(scan, path) {
  const object = {
    path,
    bytes: String(scan.bytes),
    apparentBytes: String(scan.apparentBytes),
    diskBytes: String(scan.diskBytes),
    files: scan.files,
    directories: scan.directories,
    errors: scan.errors.map(errorJson),
  };
  if (scan.children !== undefined) object.children = scan.children.map((child) => scanJson(child, child.path));
  if (scan.alreadySeen) object.alreadySeen = true;
  if (scan.symbolicLink) object.symbolicLink = true;
  return object;
}

function errorJson(error) {
  const object = { message: error.message };
  for (const field of ['code', 'errno', 'syscall', 'path']) {
    if (error[field] !== undefined) object[field] = error[field];
  }
  return object;
}

module.exports = {
  bytesOf,
  joinPath,
  entryTree,
  formatLines,
  formatTotalLine,
  formatFailure,
  jsonObject,
};
