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
const SINGLE = { '\r': 'enter', '\n': 'enter', '\x7f': 'backspace', '\b': 'backspace', '\x03': 'ctrl-c', '\x1b': 'escape' };

/**
 * @param {string} data what the terminal sent (decoded as latin1: every byte one character)
 * @returns {string[]} key names, or the character itself for a printable key
 */
function decodeKeys(data) {
  const keys = [];
  let i = 0;
  while (i < data.length) {
    if (data[i] === '\x1b' && i + 1 < data.length) {
      const match = /^\x1b(\[[0-9;]*[A-Za-z~]|O[A-Za-z])/.exec(data.slice(i));
      if (match) {
        keys.push(SEQUENCES.get(match[0]) ?? 'unknown');
        i += match[0].length;
        continue;
      }
    }
    keys.push(SINGLE[data[i]] ?? data[i]);
    i += 1;
  }
  return keys;
}

module.exports = { decodeKeys };
