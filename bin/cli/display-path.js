'use strict';

// Names as du writes them for a FILE as given: its trailing slashes become one ("d//" is
// written "d/"; "//" stays, as POSIX gives it a meaning of its own), and an entry below it is
// the FILE without them, one '/' and the path below ("d//" gives "d/a", "/" gives "/usr").
const SLASH = 0x2f;

/** @param {Buffer} operand */
function rootDisplay(operand) {
  let end = operand.length;
  while (end > 0 && operand[end - 1] === SLASH) end -= 1;
  if (end === operand.length) return operand;
  if (end === 0) return operand.length === 2 ? operand : Buffer.from('/');
  return operand.subarray(0, end + 1);
}

/** What names below the FILE start with, before their '/'. */
function childBase(operand) {
  const root = rootDisplay(operand);
  if (root.length > 0 && root.every((byte) => byte === SLASH)) return root.subarray(0, root.length - 1);
  return root[root.length - 1] === SLASH ? root.subarray(0, root.length - 1) : root;
}

/**
 * The name du writes for an entry the walk of `operand` reports at `path`.
 * @param {Buffer} operand
 * @param {Buffer} path as the walk names it: the FILE, then the names below it
 * @param {number} depth 0 for the FILE itself
 */
function displayPath(operand, path, depth) {
  if (depth === 0) return rootDisplay(operand);
  const { trimmed, prefix } = belowOperand(operand);
  let start = 0;
  if (path.length >= trimmed && path.compare(operand, 0, trimmed, 0, trimmed) === 0) start = trimmed;
  while (start < path.length && path[start] === SLASH) start += 1;
  return Buffer.concat([prefix, path.subarray(start)], prefix.length + path.length - start);
}

// The operand without its trailing slashes, and what names below it start with: worked out once
// for the operand last asked about, since every entry of a walk asks about the same one.
let lastOperand;
let lastBelow = { trimmed: 0, prefix: Buffer.alloc(0) };

/** @param {Buffer} operand */
function belowOperand(operand) {
  if (operand !== lastOperand) {
    let trimmed = operand.length;
    while (trimmed > 0 && operand[trimmed - 1] === SLASH) trimmed -= 1;
    lastBelow = { trimmed, prefix: Buffer.concat([childBase(operand), Buffer.from('/')]) };
    lastOperand = operand;
  }
  return lastBelow;
}

module.exports = { rootDisplay, childBase, displayPath };
