'use strict';

// How the command writes a standard output that is not a terminal: write(2) at once, and a
// stream only when the descriptor refuses a write (another process sharing it made it
// non-blocking and the reader is behind). Each case here is a FIFO with nothing reading it
// until everything has been written, so that a write past its capacity is refused every time.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { directOutput } = require('../../bin/cli/main.js');

const { O_RDONLY, O_WRONLY, O_NONBLOCK } = fs.constants;

describe('standard output written directly', () => {
  let dir;
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-direct-output-'));
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  /**
   * A FIFO's two ends, both non-blocking. `readSome` takes what is there at once (up to
   * `length` bytes), `readAll` the rest until the writing end is closed.
   */
  function nonBlockingFifo(name) {
    const fifo = path.join(dir, name);
    execFileSync('mkfifo', [fifo]);
    const readFd = fs.openSync(fifo, O_RDONLY | O_NONBLOCK);
    const writeFd = fs.openSync(fifo, O_WRONLY | O_NONBLOCK);
    const chunks = [];
    const readSome = (length) => {
      const buffer = Buffer.alloc(length);
      chunks.push(buffer.subarray(0, fs.readSync(readFd, buffer)));
    };
    const readAll = () =>
      new Promise((resolve, reject) => {
        const reader = new net.Socket({ fd: readFd, readable: true, writable: false });
        reader.on('data', (chunk) => chunks.push(chunk));
        reader.on('error', reject);
        reader.on('end', () => resolve(Buffer.concat(chunks)));
      });
    return { writeFd, readSome, readAll };
  }

  // Pieces of text, of bytes, and of lines as the stream gives them (a string of a character a
  // byte, bytes that are not UTF-8 among them, written as latin1), numbered so that a piece out
  // of place shows.
  const piece = (index, size) => {
    const text = `${String(index).padStart(6, '0')}:`.padEnd(size, String.fromCharCode(97 + (index % 26)));
    if (index % 3 === 0) return { data: text, bytes: Buffer.from(text) };
    if (index % 3 === 1) return { data: Buffer.from(text), bytes: Buffer.from(text) };
    const lines = text.replace(/[aeiou]/g, '\xe9').replace(/0/g, '\xff');
    return { data: lines, encoding: 'latin1', bytes: Buffer.from(lines, 'latin1') };
  };

  // readAfter: bytes taken from the pipe after that many pieces, while the stream still holds
  // what it was given, so that the pipe has room for a write that would jump the queue.
  for (const { name, pieces, streamMade, readAfter = {} } of [
    { name: 'what the pipe holds: every piece by write(2), no stream', pieces: [100, 2000, 30_000], streamMade: 0 },
    {
      name: 'past what it holds: the rest through the stream, in order',
      pieces: [50_000, 50_000, 300, 200_000],
      streamMade: 1,
    },
    { name: 'one piece larger than the pipe: cut where it was refused', pieces: [1, 300_000, 7], streamMade: 1 },
    { name: 'lines larger than the pipe: cut where they were refused', pieces: [1, 2, 300_000, 7], streamMade: 1 },
    {
      name: 'after a refusal, through the stream even when the pipe has room again',
      pieces: [70_000, 10, 20],
      readAfter: { 2: 16_384 },
      streamMade: 1,
    },
  ]) {
    it(name, async () => {
      const { writeFd, readSome, readAll } = nonBlockingFifo(`fifo-${pieces.join('-')}`);
      let made = 0;
      /** @type {net.Socket | undefined} */
      let stream;
      const errors = [];
      const output = directOutput({
        fd: writeFd,
        stream: () => {
          made += 1;
          stream = new net.Socket({ fd: writeFd, readable: false, writable: true });
          return stream;
        },
        onError: (error) => errors.push(error),
      });
      const written = pieces.map((size, index) => piece(index, size));
      for (const [index, { data, encoding }] of written.entries()) {
        if (readAfter[index] !== undefined) readSome(readAfter[index]);
        output.write(data, encoding);
      }
      const read = readAll();
      if (stream === undefined) fs.closeSync(writeFd);
      else stream.end();
      assert.ok((await read).equals(Buffer.concat(written.map(({ bytes }) => bytes))));
      assert.equal(made, streamMade);
      assert.deepEqual(errors, []);
    });
  }

  it('a failure other than a refusal is told, and no stream is made', () => {
    fs.writeFileSync(path.join(dir, 'plain'), '');
    const readEnd = fs.openSync(path.join(dir, 'plain'), 'r');
    let made = 0;
    const errors = [];
    const output = directOutput({
      fd: readEnd,
      stream: () => {
        made += 1;
        return process.stdout;
      },
      onError: (error) => errors.push(error),
    });
    assert.equal(output.write('some text'), true);
    fs.closeSync(readEnd);
    assert.equal(made, 0);
    assert.deepEqual(
      errors.map((error) => [error.code, error.syscall]),
      [['EBADF', 'write']],
    );
  });
});
