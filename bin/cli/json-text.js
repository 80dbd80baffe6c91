'use strict';

// JSON text of plain values (objects, arrays, strings, numbers, booleans, null) as
// JSON.stringify writes them on one line, built with a stack of its own: JSON.stringify
// recurses, and a tree 2,100 directories deep overflows the call stack.

/** @typedef {{ value: unknown, text?: undefined } | { text: string }} Piece */

/** @param {unknown} value @returns {string} */
function jsonText(value) {
  const parts = [];
  // Each item: a value to write, or a piece of text already made.
  /** @type {Piece[]} */
  const pending = [{ value }];
  while (pending.length > 0) {
    const item = /** @type {Piece} */ (pending.pop());
    if (item.text !== undefined) {
      parts.push(item.text);
      continue;
    }
    const current = item.value;
    if (current === null || typeof current !== 'object') {
      parts.push(JSON.stringify(current) ?? 'null');
      continue;
    }
    const isArray = Array.isArray(current);
    const keys = isArray ? [...current.keys()] : Object.keys(current).filter((key) => current[key] !== undefined);
    /** @type {Piece[]} */
    const pieces = [{ text: isArray ? '[' : '{' }];
    keys.forEach((key, index) => {
      const prefix = (index > 0 ? ',' : '') + (isArray ? '' : `${JSON.stringify(key)}:`);
      if (prefix !== '') pieces.push({ text: prefix });
      pieces.push({ value: current[key] });
    });
    pieces.push({ text: isArray ? ']' : '}' });
    for (let i = pieces.length - 1; i >= 0; i--) pending.push(pieces[i]);
  }
  return parts.join('');
}

module.exports = { jsonText };
