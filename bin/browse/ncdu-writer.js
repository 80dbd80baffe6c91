'use strict';

// The entry tree written as ncdu 1.18 writes its JSON export (format 1.2), so that `ncdu -f`
// and `gdu -f` open it: one entry a line, a directory as an array of its own object and its
// entries, sizes left out when 0, a name's bytes written as they are (a name that is not UTF-8
// too, as ncdu writes it) with '"', '\' and control characters escaped. Written in pieces as the
// tree is walked, without recursion.
const fs = require('node:fs');

const FLUSH_AT = 1 << 16;
const SHORT_ESCAPES = { 0x22: '\\"', 0x5c: '\\\\', 0x08: '\\b', 0x0c: '\\f', 0x0a: '\\n', 0x0d: '\\r', 0x09: '\\t' };

class PieceWriter {
  constructor(fd) {
    this.fd = fd;
    this.pieces = [];
    this.length = 0;
  }

  add(piece) {
    const buffer = typeof piece === 'string' ? Buffer.from(piece, 'latin1') : piece;
    this.pieces.push(buffer);
    this.length += buffer.length;
    if (this.length >= FLUSH_AT) this.flush();
  }

  flush() {
    const data = Buffer.concat(this.pieces, this.length);
    this.pieces = [];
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

/** A JSON string of a name's bytes. */
function nameText(bytes) {
  let plain = true;
  for (const byte of bytes) {
    if (byte < 0x20 || byte === 0x22 || byte === 0x5c || byte === 0x7f) {
      plain = false;
      break;
    }
  }
  if (plain) return Buffer.concat([Buffer.from('"'), bytes, Buffer.from('"')]);
  const parts = [Buffer.from('"')];
  let start = 0;
  for (let i = 0; i < bytes.length; i++) {
    const byte = bytes[i];
    if (!(byte < 0x20 || byte === 0x22 || byte === 0x5c || byte === 0x7f)) continue;
    parts.push(bytes.subarray(start, i));
    parts.push(Buffer.from(SHORT_ESCAPES[byte] ?? `\\u00${byte.toString(16).padStart(2, '0')}`));
    start = i + 1;
  }
  parts.push(bytes.subarray(start), Buffer.from('"'));
  return Buffer.concat(parts);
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
  return Buffer.concat([Buffer.from('{"name":'), nameText(node.name), Buffer.from(`${fields}}`)]);
}

/**
 * @param {object} root the entry tree; its name is written as the root's path
 * @param {number} fd where to write
 * @param {{ version: string, now?: number }} about
 */
function writeNcduExport(root, fd, { version, now = Date.now() }) {
  const out = new PieceWriter(fd);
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
