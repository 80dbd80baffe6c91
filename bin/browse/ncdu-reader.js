'use strict';

// ncdu's JSON export (https://dev.yorhel.nl/ncdu/jsonfmt), as ncdu, gdu and this command write
// it, read into the entry tree. A streaming reader of bytes, never JSON.parse on the whole file:
// the file is read in chunks, names keep their exact bytes (ncdu writes a name that is not UTF-8
// as its raw bytes), nesting is followed without recursion, and every limit (depth, the length
// of a string or a number, a number's size) is checked. Any fault is one ImportError naming the
// byte offset where it was found.
const fs = require('node:fs');
const { makeNode, sumUp } = require('./entry-tree.js');

const CHUNK = 1 << 16;
const MAX_DEPTH = 10000;
const MAX_STRING = 1 << 20;
const MAX_NUMBER_TEXT = 40;

class ImportError extends Error {
  constructor(offset, what) {
    super(`byte ${offset}: ${what}`);
    this.offset = offset;
  }
}

/** Bytes from a file descriptor or a Buffer, a chunk at a time, with the offset of each. */
class ByteSource {
  constructor(input) {
    if (Buffer.isBuffer(input)) {
      this.buffer = input;
      this.fd = undefined;
    } else {
      this.buffer = Buffer.alloc(0);
      this.fd = input;
      this.chunk = undefined;
    }
    this.at = 0;
    this.base = 0;
  }

  get offset() {
    return this.base + this.at;
  }

  /** The next byte without taking it, or -1 at the end. */
  peek() {
    if (this.at < this.buffer.length) return this.buffer[this.at];
    if (this.fd === undefined) return -1;
    let count;
    for (;;) {
      try {
        // A fresh chunk each time: names are views into it, never copies.
        this.chunk = Buffer.allocUnsafeSlow(CHUNK);
        count = fs.readSync(this.fd, this.chunk, 0, CHUNK, null);
        break;
      } catch (error) {
        if (error.code !== 'EAGAIN') throw error;
      }
    }
    if (count === 0) {
      this.fd = undefined;
      return -1;
    }
    this.base += this.buffer.length;
    this.buffer = this.chunk.subarray(0, count);
    this.at = 0;
    return this.buffer[0];
  }

  next() {
    const byte = this.peek();
    if (byte !== -1) this.at += 1;
    return byte;
  }
}

const SPACE = new Set([0x20, 0x09, 0x0a, 0x0d]);

class Parser {
  constructor(source) {
    this.source = source;
    /** @type {string | undefined} */
    this.numberText = undefined;
  }

  fail(what, offset = this.source.offset) {
    throw new ImportError(offset, what);
  }

  skipSpace() {
    while (SPACE.has(this.source.peek())) this.source.next();
  }

  /** The next byte after white space, taken; the end of the input is a fault. */
  token() {
    this.skipSpace();
    const byte = this.source.next();
    if (byte === -1) this.fail('unexpected end of the file');
    return byte;
  }

  peekToken() {
    this.skipSpace();
    return this.source.peek();
  }

  expect(byte, what) {
    const at = this.source.offset;
    this.skipSpace();
    const found = this.source.next();
    if (found === -1) this.fail(`unexpected end of the file, expected ${what}`);
    if (found !== byte)
      this.fail(
        `expected ${what}, found ${describe(found)}`,
        at === this.source.offset - 1 ? at : this.source.offset - 1,
      );
  }

  /** A string's bytes, the opening quote already taken; runs of plain bytes copied at once. */
  stringBytes() {
    const source = this.source;
    const parts = [];
    let length = 0;
    for (;;) {
      if (source.peek() === -1) this.fail('unexpected end of the file inside a string');
      const buffer = source.buffer;
      let end = source.at;
      while (end < buffer.length) {
        const byte = buffer[end];
        if (byte === 0x22 || byte === 0x5c || byte < 0x20) break;
        end += 1;
      }
      if (end > source.at) {
        parts.push(buffer.subarray(source.at, end));
        length += end - source.at;
        source.at = end;
      }
      if (length > MAX_STRING) this.fail('a string longer than 1 MiB');
      if (end === buffer.length) continue;
      const at = source.offset;
      const byte = source.next();
      if (byte === 0x22) break;
      if (byte < 0x20) this.fail('a control character inside a string', at);
      const escaped = source.next();
      const simple = { 0x22: 0x22, 0x5c: 0x5c, 0x2f: 0x2f, 0x62: 8, 0x66: 12, 0x6e: 10, 0x72: 13, 0x74: 9 }[escaped];
      if (simple !== undefined) parts.push(Buffer.from([simple]));
      else if (escaped === 0x75) parts.push(Buffer.from(this.unicodeEscape(at)));
      else this.fail('an invalid escape in a string', at);
      length += 1;
    }
    return parts.length === 1 ? parts[0] : Buffer.concat(parts);
  }

  /** A key as text, the opening quote already taken: read in place when it has no escape. */
  keyText() {
    const source = this.source;
    const buffer = source.buffer;
    const start = source.at;
    let end = start;
    while (end < buffer.length && buffer[end] !== 0x22 && buffer[end] !== 0x5c && buffer[end] >= 0x20) end += 1;
    if (end < buffer.length && buffer[end] === 0x22) {
      source.at = end + 1;
      return buffer.latin1Slice(start, end);
    }
    return this.stringBytes().toString('latin1');
  }

  hex4(at) {
    let value = 0;
    for (let i = 0; i < 4; i++) {
      const byte = this.source.next();
      const digit = byte === -1 ? -1 : parseInt(String.fromCharCode(byte), 16);
      if (Number.isNaN(digit) || digit < 0) this.fail('an invalid \\u escape in a string', at);
      value = value * 16 + digit;
    }
    return value;
  }

  unicodeEscape(at) {
    const first = this.hex4(at);
    if (first >= 0xd800 && first < 0xdc00 && this.source.peek() === 0x5c) {
      this.source.next();
      if (this.source.next() !== 0x75) this.fail('an invalid \\u escape in a string', at);
      const second = this.hex4(at);
      if (second >= 0xdc00 && second < 0xe000) {
        return String.fromCodePoint(0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00));
      }
      return String.fromCharCode(first) + String.fromCharCode(second);
    }
    return String.fromCharCode(first);
  }

  /**
   * A number, its first byte already taken. Its text, for a message about it, is
   * `this.numberText` when it differs from the number's own (a fraction, an exponent, more
   * digits than a double keeps).
   */
  number(first, at) {
    this.numberText = undefined;
    // A whole number of up to 15 digits, all in this chunk: read in place.
    if (first >= 0x30 && first <= 0x39) {
      const source = this.source;
      const buffer = source.buffer;
      let value = first - 0x30;
      let end = source.at;
      while (end < buffer.length && end - source.at < 15 && buffer[end] >= 0x30 && buffer[end] <= 0x39) {
        value = value * 10 + (buffer[end] - 0x30);
        end += 1;
      }
      const next = end < buffer.length ? buffer[end] : -1;
      const leadingZero = first === 0x30 && end > source.at;
      if (
        next !== -1 &&
        !leadingZero &&
        !(next >= 0x30 && next <= 0x39) &&
        next !== 0x2e &&
        next !== 0x65 &&
        next !== 0x45
      ) {
        source.at = end;
        return value;
      }
    }
    let text = String.fromCharCode(first);
    for (;;) {
      const byte = this.source.peek();
      if (!(
        (byte >= 0x30 && byte <= 0x39) ||
        byte === 0x2e ||
        byte === 0x65 ||
        byte === 0x45 ||
        byte === 0x2b ||
        byte === 0x2d
      ))
        break;
      text += String.fromCharCode(this.source.next());
      if (text.length > MAX_NUMBER_TEXT) this.fail('a number too long', at);
    }
    if (!/^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?$/.test(text)) this.fail(`an invalid number '${text}'`, at);
    this.numberText = text;
    return Number(text);
  }

  literal(first, at) {
    const words = { 0x74: 'true', 0x66: 'false', 0x6e: 'null' };
    const word = words[first];
    if (word === undefined) this.fail(`unexpected ${describe(first)}`, at);
    for (let i = 1; i < word.length; i++) {
      if (this.source.next() !== word.charCodeAt(i)) this.fail(`an invalid literal, expected '${word}'`, at);
    }
    return word === 'true' ? true : word === 'false' ? false : null;
  }

  /** Any JSON value, kept only when small (scalars); arrays and objects are skipped, depth-limited. */
  value(depth) {
    const at = this.source.offset;
    const first = this.token();
    if (first === 0x22) return this.stringBytes();
    if (first === 0x2d || (first >= 0x30 && first <= 0x39)) return this.number(first, at);
    if (first === 0x5b || first === 0x7b) {
      this.skipContainer(first, depth, at);
      return undefined;
    }
    return this.literal(first, at);
  }

  skipContainer(open, depth, at) {
    const closers = [open === 0x5b ? 0x5d : 0x7d];
    if (depth + 1 > MAX_DEPTH) this.fail('nesting deeper than 10000 levels', at);
    while (closers.length > 0) {
      const close = closers[closers.length - 1];
      if (this.peekToken() === close) {
        this.source.next();
        closers.pop();
        if (closers.length > 0) this.afterItem(closers[closers.length - 1]);
        continue;
      }
      if (close === 0x7d) {
        this.expect(0x22, 'a key');
        this.stringBytes();
        this.expect(0x3a, "':'");
      }
      const itemAt = this.source.offset;
      const first = this.token();
      if (first === 0x5b || first === 0x7b) {
        if (depth + closers.length + 1 > MAX_DEPTH) this.fail('nesting deeper than 10000 levels', itemAt);
        closers.push(first === 0x5b ? 0x5d : 0x7d);
        continue;
      }
      if (first === 0x22) this.stringBytes();
      else if (first === 0x2d || (first >= 0x30 && first <= 0x39)) this.number(first, itemAt);
      else this.literal(first, itemAt);
      this.afterItem(close);
    }
  }

  // After an item of a container: a ',' before the next one, or the container's end (left for the loop).
  afterItem(close) {
    const byte = this.peekToken();
    if (byte === 0x2c) {
      this.source.next();
      if (this.peekToken() === close) this.fail(`unexpected ${describe(close)} after ','`);
      return;
    }
    if (byte !== close)
      this.fail(
        byte === -1 ? 'unexpected end of the file' : `expected ',' or ${describe(close)}, found ${describe(byte)}`,
      );
  }

  /** An entry's object, the '{' already taken. */
  info(depth) {
    const node = makeNode(undefined, 'file', 0, 0);
    const at = this.source.offset - 1;
    let first = true;
    for (;;) {
      const byte = this.peekToken();
      if (byte === 0x7d) {
        this.source.next();
        break;
      }
      if (!first) this.expect(0x2c, "',' or '}'");
      first = false;
      this.expect(0x22, 'a key');
      const key = this.keyText();
      this.expect(0x3a, "':'");
      const valueAt = this.source.offset;
      const value = this.value(depth);
      this.field(node, key, value, valueAt);
    }
    if (node.name === undefined) this.fail('an entry without a name', at);
    return node;
  }

  /** `value`, the value just read for `key`, as a count from 0 to `limit`. */
  count(key, value, at, limit = Number.MAX_SAFE_INTEGER) {
    if (typeof value !== 'number') this.fail(`'${key}' must be a number`, at);
    if (!Number.isSafeInteger(value) || value < 0 || value > limit) {
      this.fail(`'${key}' must be a whole number from 0 to ${limit}, found ${this.numberText ?? String(value)}`, at);
    }
    return value;
  }

  flag(key, value, at) {
    if (typeof value !== 'boolean') this.fail(`'${key}' must be true or false`, at);
    return value;
  }

  field(node, key, value, at) {
    switch (key) {
      case 'name':
        if (!Buffer.isBuffer(value)) this.fail("'name' must be a string", at);
        if (value.length === 0) this.fail("'name' must not be empty", at);
        node.name = value;
        break;
      case 'asize':
        node.self.asize = node.asize = this.count(key, value, at);
        break;
      case 'dsize':
        node.self.dsize = node.dsize = this.count(key, value, at);
        break;
      case 'dev':
        node.dev = this.count(key, value, at);
        break;
      case 'ino':
        node.ino = this.count(key, value, at);
        break;
      case 'nlink':
        node.nlink = this.count(key, value, at, 0xffffffff);
        break;
      case 'mtime':
        node.mtime = this.count(key, value, at);
        break;
      case 'mode':
        node.mode = this.count(key, value, at, 0xffffffff);
        break;
      case 'hlnkc':
        node.hardLink = this.flag(key, value, at);
        break;
      case 'read_error':
        node.error = this.flag(key, value, at);
        break;
      case 'notreg':
        node.notRegular = this.flag(key, value, at);
        break;
      case 'excluded':
        if (!Buffer.isBuffer(value)) this.fail("'excluded' must be a string", at);
        node.excluded = value.toString('latin1');
        break;
      default:
        break;
    }
  }

  /** The whole export: [major, minor, {metadata}, directory]. */
  document() {
    this.expect(0x5b, "'[' at the start of an ncdu export");
    const majorAt = this.source.offset;
    const major = this.value(1);
    if (major !== 1) this.fail('not an ncdu export of major version 1', majorAt);
    this.expect(0x2c, "','");
    const minorAt = this.source.offset;
    const minor = this.value(1);
    if (typeof minor !== 'number' || !Number.isInteger(minor) || minor < 0 || minor > 10000) {
      this.fail('an invalid minor version', minorAt);
    }
    this.expect(0x2c, "','");
    this.expect(0x7b, 'the metadata object');
    const metadata = this.metadata();
    this.expect(0x2c, "','");
    this.expect(0x5b, "'[' opening the root directory");
    const root = this.directory(metadata.progname === 'gdu');
    // Anything after the root is ncdu's to ignore, but the document must still close.
    while (this.peekToken() === 0x2c) {
      this.source.next();
      this.value(1);
    }
    this.expect(0x5d, "']' closing the export");
    this.skipSpace();
    if (this.source.peek() !== -1) this.fail('data after the end of the export');
    return root;
  }

  /** The metadata object's string values, the '{' already taken; other values skipped. */
  metadata() {
    const found = {};
    let first = true;
    for (;;) {
      if (this.peekToken() === 0x7d) {
        this.source.next();
        return found;
      }
      if (!first) this.expect(0x2c, "',' or '}'");
      first = false;
      this.expect(0x22, 'a key');
      const key = this.stringBytes().toString('latin1');
      this.expect(0x3a, "':'");
      const value = this.value(2);
      if (Buffer.isBuffer(value)) found[key] = value.toString('latin1');
    }
  }

  /**
   * A directory's array, the '[' already taken; nested directories on an explicit stack. gdu
   * writes no size for a directory and reads one back as a block of 4096 bytes: its exports
   * are read as gdu reads them.
   */
  directory(sizelessDirectoriesTakeABlock) {
    const open = (depth) => {
      this.expect(0x7b, "the directory's object");
      const node = this.info(depth);
      node.kind = 'directory';
      node.children = [];
      if (sizelessDirectoriesTakeABlock && node.self.asize === 0 && node.self.dsize === 0) {
        node.self = { asize: 4096, dsize: 4096 };
      }
      return node;
    };
    const root = open(1);
    const stack = [root];
    while (stack.length > 0) {
      const dir = stack[stack.length - 1];
      const byte = this.token();
      if (byte === 0x5d) {
        stack.pop();
        continue;
      }
      if (byte !== 0x2c) this.fail(`expected ',' or ']', found ${describe(byte)}`, this.source.offset - 1);
      const itemAt = this.source.offset;
      const first = this.token();
      if (first === 0x5b) {
        if (stack.length + 1 > MAX_DEPTH) this.fail('directories nested deeper than 10000 levels', itemAt);
        const child = open(stack.length + 1);
        /** @type {object[]} */ (dir.children).push(child);
        stack.push(child);
      } else if (first === 0x7b) {
        const child = this.info(stack.length + 1);
        child.kind = kindOfMode(child.mode) ?? (child.notRegular ? 'other' : 'file');
        /** @type {object[]} */ (dir.children).push(child);
      } else {
        this.fail(`expected an entry ('{' or '['), found ${describe(first)}`, this.source.offset - 1);
      }
    }
    return root;
  }
}

// The kind from st_mode, written by `ncdu -e`.
function kindOfMode(mode) {
  if (mode === undefined) return undefined;
  const kinds = {
    0o10: 'file',
    0o12: 'symlink',
    0o01: 'fifo',
    0o14: 'socket',
    0o06: 'blockDevice',
    0o02: 'characterDevice',
    0o04: 'directory',
  };
  return kinds[(mode >> 12) & 0o17];
}

function describe(byte) {
  if (byte === -1) return 'the end of the file';
  if (byte >= 0x21 && byte < 0x7f) return `'${String.fromCharCode(byte)}'`;
  return `byte 0x${byte.toString(16).padStart(2, '0')}`;
}

// A hard-linked inode counts once, at the first name met, as du and the scan count it.
function countLinksOnce(root) {
  const seen = new Set();
  const stack = [root];
  while (stack.length > 0) {
    const node = stack.pop();
    if (node.children) {
      for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i]);
      continue;
    }
    if (!node.hardLink || node.ino === undefined) continue;
    const key = `${node.dev ?? ''}:${node.ino}`;
    if (seen.has(key)) {
      node.self = { asize: 0, dsize: 0 };
      node.asize = 0;
      node.dsize = 0;
    }
    seen.add(key);
  }
}

// Each entry's device: ncdu writes `dev` where it changes, children inheriting it.
function inheritDevices(root) {
  const stack = [root];
  while (stack.length > 0) {
    const node = stack.pop();
    for (const child of node.children ?? []) {
      if (child.dev === undefined) child.dev = node.dev;
      if (child.children) stack.push(child);
    }
  }
}

/**
 * @param {number | Buffer} input a file descriptor or the whole export
 * @returns {object} the root of the entry tree
 * @throws {ImportError}
 */
function readNcduExport(input) {
  const root = new Parser(new ByteSource(input)).document();
  inheritDevices(root);
  countLinksOnce(root);
  return sumUp(root);
}

module.exports = { readNcduExport, ImportError, MAX_DEPTH };
