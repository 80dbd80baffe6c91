'use strict';

// The entry tree written as ncdu 1.18 writes its JSON export (format 1.2), so that `ncdu -f`
// and `gdu -f` open it: one entry a line, a directory as an array of its own object and its
// entries, sizes left out when 0, a name's bytes written as they are (a name that is not UTF-8
// too, as ncdu writes it) with '"', '\' and control characters escaped. Written in pieces as the
// tree is walked, without recursion.
const fs = require('node:fs');

const FLUSH_AT = 1 << 16;
const SHORT_ESCAPES = { 0x22: '\\"', 0x5c: '\\\\', 0x08: '\\b', 0x0c: '\\f', 0x0a: '\\n', 0x0d: '\\r', 0x09: '\\t' };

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
    let at = 0;
    while (at < data.length) {
      try {
        at += fs.writeSync(this.fd, data, at);
      } catch (error) {
        if (error.code !== 'EAGAIN') throw error;
      }
    }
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

module.exports = { writeNcduExport, nameText };
