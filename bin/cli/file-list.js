'use strict';

// The names of --files0-from: a file (or standard input, "-") of names each ended by a NUL
// byte, read as bytes, so that any name the system allows arrives intact, also one that is
// not valid UTF-8 and so cannot come through the command line. A last name without its NUL
// still counts; an empty name is a mistake of the list, reported with its place as du does.
const fs = require('node:fs');

/**
 * @param {Buffer} content
 * @param {string} listName the list's name for messages ("-" for standard input)
 * @returns {Array<{ name: Buffer } | { problem: string }>} in the list's order
 */
function splitFileList(content, listName) {
  const items = [];
  let start = 0;
  let number = 0;
  while (start < content.length) {
    let end = content.indexOf(0, start);
    if (end === -1) end = content.length;
    number += 1;
    if (end === start) items.push({ problem: `${listName}:${number}: invalid zero-length file name` });
    else items.push({ name: content.subarray(start, end) });
    start = end + 1;
  }
  return items;
}

/**
 * Reads the whole list. Standard input is read through its descriptor, whatever it is (a
 * pipe, a file, a terminal).
 * @returns {Promise<Buffer>}
 * @throws the read's Error (code ENOENT, EACCES, EISDIR...)
 */
async function readFileList(listName, stdin = process.stdin) {
  if (listName !== '-') return fs.promises.readFile(listName);
  const chunks = [];
  for await (const chunk of stdin) chunks.push(chunk);
  return Buffer.concat(chunks);
}

module.exports = { splitFileList, readFileList };
