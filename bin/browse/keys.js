'use strict';

// The keys in what a terminal sends: one chunk of input may hold several keys (a held key, a
// paste), and the arrows and paging keys come as escape sequences in either of their two forms
// (ESC [ A and ESC O A).
const SEQUENCES = new Map([
  ['\x1b[A', 'up'],
  ['\x1bOA', 'up'],
  ['\x1b[B', 'down'],
  ['\x1bOB', 'down'],
  ['\x1b[C', 'right'],
  ['\x1bOC', 'right'],
  ['\x1b[D', 'left'],
  ['\x1bOD', 'left'],
  ['\x1b[H', 'home'],
  ['\x1bOH', 'home'],
  ['\x1b[1~', 'home'],
  ['\x1b[F', 'end'],
  ['\x1bOF', 'end'],
  ['\x1b[4~', 'end'],
  ['\x1b[5~', 'pageup'],
  ['\x1b[6~', 'pagedown'],
  ['\x1b[3~', 'delete'],
]);
const SINGLE = {
  '\r': 'enter',
  '\n': 'enter',
  '\x7f': 'backspace',
  '\b': 'backspace',
  '\x03': 'ctrl-c',
  '\x1b': 'escape',
};

/** The escape sequence starting at `at` (ESC [ digits-and-semicolons final, or ESC O letter), if one does. */
function escapeSequenceAt(data, at) {
  if (data[at] !== '\x1b' || at + 1 >= data.length) return undefined;
  if (data[at + 1] === 'O') return at + 2 < data.length ? data.slice(at, at + 3) : undefined;
  if (data[at + 1] !== '[') return undefined;
  for (let end = at + 2; end < data.length; end++) {
    const character = data[end];
    if ((character >= '0' && character <= '9') || character === ';') continue;
    if ((character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') || character === '~') {
      return data.slice(at, end + 1);
    }
    return undefined;
  }
  return undefined;
}

/**
 * @param {string} data what the terminal sent (decoded as latin1: every byte one character)
 * @returns {string[]} key names, or the character itself for a printable key
 */
function decodeKeys(data) {
  const keys = [];
  let i = 0;
  while (i < data.length) {
    const sequence = escapeSequenceAt(data, i);
    if (sequence !== undefined) {
      keys.push(SEQUENCES.get(sequence) ?? 'unknown');
      i += sequence.length;
      continue;
    }
    keys.push(SINGLE[data[i]] ?? data[i]);
    i += 1;
  }
  return keys;
}

module.exports = { decodeKeys };
