'use strict';

// The entry tree written as ncdu 1.18 writes its JSON export (format 1.2), so that `ncdu -f`
// and `gdu -f` open it: one entry a line, a directory as an array of its own object and its
// entries, sizes left out when 0, a name's bytes written as they are (a name that is not UTF-8
// too, as ncdu writes it) with '"', '\' and control characters escaped. Written in pieces as the
// tree is walked, without recursion. Two sources: the entry tree (entry-tree.js; an export read
// with -f), and a scan's tree kept native (lib/finished-tree.js), written straight from its
// packed records into a Buffer, a window of children at a time, so that a tree of millions of
// entries never becomes JavaScript objects and its text is never whole in memory.
const fs = require('node:fs');

const FLUSH_AT = 1 << 16;
const SHORT_ESCAPES = { 0x22: '\\"', 0x5c: '\\\\', 0x08: '\\b', 0x0c: '\\f', 0x0a: '\\n', 0x0d: '\\r', 0x09: '\\t' };

// All of `data`, however many writes it takes; a descriptor another process made non-blocking
// may refuse one for a while (EAGAIN), which is tried again.
function writeWhole(fd, data) {
  let at = 0;
  while (at < data.length) {
    try {
      at += fs.writeSync(fd, data, at);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
  }
}

// Text in which every character is one byte (latin1), so that a name's bytes pass unchanged.
class ByteTextWriter {
  constructor(fd) {
    this.fd = fd;
    this.parts = [];
    this.length = 0;
  }

  add(text) {
    this.parts.push(text);
    this.length += text.length;
    if (this.length >= FLUSH_AT) this.flush();
  }

  flush() {
    const data = Buffer.from(this.parts.join(''), 'latin1');
    this.parts = [];
    this.length = 0;
    writeWhole(this.fd, data);
  }
}

// eslint-disable-next-line no-control-regex -- control characters are what is escaped
const NEEDS_ESCAPE = /[\u0000-\u001f"\\\u007f]/g;
// eslint-disable-next-line no-control-regex -- as above
const HAS_ESCAPE = /[\u0000-\u001f"\\\u007f]/;

/** A JSON string of a name's bytes, as latin1 text. */
function nameText(bytes) {
  const text = bytes.latin1Slice(0, bytes.length);
  if (!HAS_ESCAPE.test(text)) return `"${text}"`;
  return `"${text.replace(NEEDS_ESCAPE, (character) => {
    const code = character.charCodeAt(0);
    return SHORT_ESCAPES[code] ?? `\\u00${code.toString(16).padStart(2, '0')}`;
  })}"`;
}

function entryObject(node, parentDev) {
  let fields = '';
  if (node.self.asize > 0) fields += `,"asize":${node.self.asize}`;
  if (node.self.dsize > 0) fields += `,"dsize":${node.self.dsize}`;
  if (node.dev !== undefined && node.dev !== parentDev) fields += `,"dev":${node.dev}`;
  if (node.hardLink && node.ino !== undefined) {
    fields += `,"ino":${node.ino},"hlnkc":true`;
    if (node.nlink !== undefined) fields += `,"nlink":${node.nlink}`;
  }
  if (node.error) fields += ',"read_error":true';
  if (node.excluded !== undefined) fields += `,"excluded":${JSON.stringify(node.excluded)}`;
  if (node.kind !== 'directory' && node.kind !== 'file') fields += ',"notreg":true';
  return `{"name":${nameText(node.name)}${fields}}`;
}

/**
 * @param {object} root the entry tree; its name is written as the root's path
 * @param {number} fd where to write
 * @param {{ version: string, now?: number }} about
 */
function writeNcduExport(root, fd, { version, now = Date.now() }) {
  const out = new ByteTextWriter(fd);
  out.add(`[1,2,{"progname":"dirtally","progver":${JSON.stringify(version)},"timestamp":${Math.floor(now / 1000)}},\n`);
  // Each frame: a directory and the index of its next entry to write.
  const stack = [];
  const open = (node, parentDev) => {
    out.add('[');
    out.add(entryObject(node, parentDev));
    stack.push({ node, next: 0 });
  };
  open(root, undefined);
  while (stack.length > 0) {
    const frame = stack[stack.length - 1];
    const children = frame.node.children;
    if (frame.next >= children.length) {
      out.add(']');
      stack.pop();
      continue;
    }
    const child = children[frame.next++];
    out.add(',\n');
    if (child.children) open(child, frame.node.dev);
    else out.add(entryObject(child, frame.node.dev));
  }
  out.add(']');
  out.flush();
}

// Bytes written to `fd` through one Buffer, flushed when full: the native tree's export.
class ByteWriter {
  constructor(fd, capacity = 1 << 20) {
    this.fd = fd;
    // latin1Write (Node.js's own, left out of its types): a text's characters as its bytes, fast.
    /** @type {any} */
    this.buffer = Buffer.allocUnsafe(capacity);
    this.at = 0;
  }

  /** ASCII text (the format's punctuation, field names and numbers). */
  text(text) {
    if (this.at + text.length > this.buffer.length) this.flush();
    // A text longer than the Buffer (a root's path escaped, at most) goes out on its own.
    if (text.length > this.buffer.length) this.write(Buffer.from(text, 'latin1'));
    else this.at += this.buffer.latin1Write(text, this.at);
  }

  /** A name's bytes as a JSON string, escaped as nameText escapes them. */
  name(names, start, end) {
    let plain = true;
    for (let i = start; i < end; i++) {
      const byte = names[i];
      if (byte < 0x20 || byte === 0x22 || byte === 0x5c || byte === 0x7f) {
        plain = false;
        break;
      }
    }
    if (!plain) {
      this.text(nameText(names.subarray(start, end)));
      return;
    }
    const length = end - start;
    if (this.at + length + 2 > this.buffer.length) this.flush();
    if (length + 2 > this.buffer.length) {
      this.text('"');
      this.write(names.subarray(start, end));
      this.text('"');
      return;
    }
    this.buffer[this.at++] = 0x22;
    this.at += names.copy(this.buffer, this.at, start, end);
    this.buffer[this.at++] = 0x22;
  }

  flush() {
    this.write(this.buffer.subarray(0, this.at));
    this.at = 0;
  }

  write(data) {
    writeWhole(this.fd, data);
  }
}

const KIND_DIRECTORY = 'directory';
const KIND_FILE = 'file';

// Record `i` of a RecordWindow as entryObject writes the node scan-tree.js makes of it: own sizes
// when not 0, `notreg` for an entry neither a directory nor a regular file.
function writeRecord(out, window, i) {
  out.text('{"name":');
  out.name(window.names, window.nameStart(i), window.nameEnd(i));
  const asize = window.value(i, 6);
  const dsize = window.value(i, 7);
  if (asize > 0) out.text(`,"asize":${asize}`);
  if (dsize > 0) out.text(`,"dsize":${dsize}`);
  const kind = window.kind(i);
  if (kind !== KIND_DIRECTORY && kind !== KIND_FILE) out.text(',"notreg":true');
  out.text('}');
}

/**
 * The bytes of regular files at and below each entry of a native tree, by entry index: the measure
 * scanFolder orders children by (sortBy 'bytes'), which the entry tree of scan-tree.js, and so
 * its export, follows. One pass over every directory's records; 16 bytes an entry.
 * @param {import('../../lib/finished-tree.js').FinishedTree} source
 * @param {number} count the tree's entries
 */
function fileBytesOf(source, count) {
  const bytes = new Float64Array(count);
  const parent = new Float64Array(count);
  const directories = [0];
  while (directories.length > 0) {
    const directory = /** @type {number} */ (directories.pop());
    for (const window of source.windows(directory)) {
      for (let i = 0; i < window.length; i++) {
        const index = window.index(i);
        parent[index] = directory;
        const kind = window.kind(i);
        if (kind === KIND_FILE) bytes[index] = window.value(i, 4);
        else if (kind === KIND_DIRECTORY) directories.push(index);
      }
    }
  }
  // Every child's index is above its parent's (the tree is stored breadth-first).
  for (let index = count - 1; index > 0; index--) bytes[parent[index]] += bytes[index];
  return bytes;
}

// A directory's children, read whole, in the order scanFolder gives them: most file bytes first,
// ties by name bytes (the name order comes from the add-on, as ranks).
function childrenInScanOrder(source, directory, fileBytes) {
  const windows = [...source.windows(directory)];
  const byName = source.order(directory, 'name');
  const count = byName.length;
  const rank = new Uint32Array(count);
  for (let r = 0; r < count; r++) rank[byName[r]] = r;
  const key = new Float64Array(count);
  for (let w = 0, position = 0; w < windows.length; w++) {
    for (let i = 0; i < windows[w].length; i++, position++) key[position] = fileBytes[windows[w].index(i)];
  }
  const positions = new Uint32Array(count);
  for (let p = 0; p < count; p++) positions[p] = p;
  positions.sort((a, b) => key[b] - key[a] || rank[a] - rank[b]);
  return { windows, positions };
}

/**
 * A scan's native tree written as writeNcduExport writes the entry tree scan-tree.js makes of the
 * same scan, byte for byte: children in scanFolder's order, the root's device alone. Memory: the
 * records of the directories open on the way down, and 16 bytes an entry for the order.
 * @param {import('../../lib/finished-tree.js').FinishedTree} source
 * @param {{ name: Buffer, dev: number }} root its path as given, and its device
 * @param {number} fd where to write
 * @param {{ version: string, now?: number }} about
 */
function writeNcduExportOfTree(source, root, fd, { version, now = Date.now() }) {
  const rootWindow = source.entryWindow(0);
  const fileBytes = fileBytesOf(source, rootWindow.value(0, 8));
  const out = new ByteWriter(fd);
  out.text(
    `[1,2,{"progname":"dirtally","progver":${JSON.stringify(version)},"timestamp":${Math.floor(now / 1000)}},\n`,
  );
  out.text('[{"name":');
  out.name(root.name, 0, root.name.length);
  const asize = rootWindow.value(0, 6);
  const dsize = rootWindow.value(0, 7);
  if (asize > 0) out.text(`,"asize":${asize}`);
  if (dsize > 0) out.text(`,"dsize":${dsize}`);
  out.text(`,"dev":${root.dev}}`);
  // Each frame: a directory's children in order and the next of them to write.
  const stack = [{ ...childrenInScanOrder(source, rootWindow.index(0), fileBytes), next: 0 }];
  while (stack.length > 0) {
    const frame = stack[stack.length - 1];
    if (frame.next >= frame.positions.length) {
      out.text(']');
      stack.pop();
      continue;
    }
    const position = frame.positions[frame.next++];
    // Every window but the last is full.
    const full = frame.windows[0].length;
    const window = frame.windows[Math.floor(position / full)];
    const i = position % full;
    out.text(',\n');
    if (window.kind(i) === KIND_DIRECTORY) {
      out.text('[');
      writeRecord(out, window, i);
      stack.push({ ...childrenInScanOrder(source, window.index(i), fileBytes), next: 0 });
    } else {
      writeRecord(out, window, i);
    }
  }
  out.text(']');
  out.flush();
}

module.exports = { writeNcduExport, writeNcduExportOfTree, nameText };
