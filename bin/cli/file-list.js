'use strict';

// The names of --files0-from: a file (or standard input, "-") of names each ended by a NUL
// byte, read as bytes, so that any name the system allows arrives intact, also one that is
// not valid UTF-8 and so cannot come through the command line. Names are taken as they
// arrive, as du takes them, so a list fed slowly through a pipe is measured as it comes. A
// last name without its NUL still counts; an empty name is a mistake of the list, reported
// with its place.
const fs = require('node:fs');
const { systemErrorText } = require('./system-error-text.js');

/** Splits bytes that arrive in pieces into the names between NUL bytes. */
class NameSplitter {
  constructor(listName) {
    this.listName = listName;
    this.pending = [];
    this.number = 0;
  }

  /** @returns {Array<{ name: Buffer } | { problem: string }>} the names this piece completes */
  push(chunk) {
    const items = [];
    let start = 0;
    for (let end = chunk.indexOf(0); end !== -1; end = chunk.indexOf(0, start)) {
      items.push(this.item(Buffer.concat([...this.pending, chunk.subarray(start, end)])));
      this.pending = [];
      start = end + 1;
    }
    if (start < chunk.length) this.pending.push(chunk.subarray(start));
    return items;
  }

  /** @returns {Array<{ name: Buffer } | { problem: string }>} the last name, if it had no NUL */
  end() {
    const rest = Buffer.concat(this.pending);
    this.pending = [];
    return rest.length > 0 ? [this.item(rest)] : [];
  }

  item(name) {
    this.number += 1;
    if (name.length === 0) return { problem: `${this.listName}:${this.number}: invalid zero-length file name` };
    return { name };
  }
}

/**
 * Opens the list: a failure to open it comes here, before any name.
 * @param {string} listName
 * @param {NodeJS.ReadableStream} [stdin]
 * @returns {Promise<AsyncIterable<Buffer | string>>} its content, piece by piece (Buffers: no
 *   encoding is ever set on it)
 */
async function openFileList(listName, stdin = process.stdin) {
  if (listName === '-') return stdin;
  const handle = await fs.promises.open(listName, 'r');
  return handle.createReadStream();
}

/**
 * The list's names as they arrive. A failure to read it ends the list with a last item
 * `{ problem, fatal: true }` that says so (du's "F: read error: Is a directory").
 * @returns {AsyncGenerator<{ name: Buffer, problem?: undefined } | { problem: string, fatal?: true, name?: undefined }>}
 */
async function* fileListItems(content, listName) {
  const splitter = new NameSplitter(listName);
  try {
    for await (const chunk of content) yield* splitter.push(chunk);
  } catch (error) {
    yield { problem: `${listName}: read error: ${systemErrorText(error)}`, fatal: true };
    return;
  }
  yield* splitter.end();
}

module.exports = { NameSplitter, openFileList, fileListItems };
