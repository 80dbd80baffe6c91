'use strict';

// What both commands do as processes: name themselves as invoked, end with one line and
// status 1 when their output cannot be written (as du does: no stack trace), erase the
// progress line on an interrupt, and notice a standard output that was closed before they
// started.
//
// Start-up is most of a small run's time, so nothing is made before it is used: the modules
// of what the run does not do, and process.stdout, process.stderr and process.stdin, whose
// streams cost milliseconds to make.
const fs = require('node:fs');
const path = require('node:path');
const { run, EXIT_FAILED } = require('./run.js');

/** The status of descriptor `fd`, or null when it cannot be read. */
function descriptorStats(fd) {
  try {
    return fs.fstatSync(fd);
  } catch {
    return null;
  }
}

function isNullDevice(stats) {
  try {
    return stats.isCharacterDevice() && stats.rdev === fs.statSync('/dev/null').rdev;
  } catch {
    return false;
  }
}

/** A character device other than /dev/null: a terminal, if isatty says so. */
function mayBeTerminal(stats) {
  return stats !== null && stats.isCharacterDevice() && !isNullDevice(stats);
}

function isTerminal(fd, stats = descriptorStats(fd)) {
  return mayBeTerminal(stats) && require('node:tty').isatty(fd);
}

// Node.js gives a descriptor 0-2 that was closed at start to /dev/null, opened for reading and
// writing; a shell's redirection to /dev/null opens it for writing only. So fd 1 on
// /dev/null, read-write, is taken for a closed one (`1<>/dev/null` looks the same).
function standardOutputWasClosed(stats) {
  if (stats === null || !isNullDevice(stats)) return false;
  try {
    const flags = /^flags:\s*([0-7]+)$/m.exec(fs.readFileSync('/proc/self/fdinfo/1', 'utf8'));
    return flags !== null && (parseInt(flags[1], 8) & 3) === 2;
  } catch {
    return false;
  }
}

/**
 * Standard output that is not a terminal (a file, a pipe, a socket), written with write(2) as
 * each piece comes, as du's buffered output is: no stream to make, nothing queued at exit. A
 * reader that went away ends the process by SIGPIPE in the write itself. A descriptor that
 * another process sharing it made non-blocking can refuse a write (EAGAIN): from then on the
 * stream writes, which waits for it, and the order of the bytes is kept.
 * @param {{ fd: number, stream: () => NodeJS.WritableStream, onError: (error: Error) => void }} target
 *   stream: made at the first refusal, for the same descriptor; onError: any other failure
 */
function directOutput({ fd, stream: makeStream, onError }) {
  /** @type {NodeJS.WritableStream | null} */
  let stream = null;
  const viaStream = () => {
    if (stream === null) {
      stream = makeStream();
      stream.on('error', onError);
    }
    return stream;
  };
  return {
    isTTY: false,
    /**
     * @param {string | Buffer} data
     * @param {'utf8' | 'latin1'} [encoding] a string's: latin1 (a character a byte) is written
     *   from the string itself, with no Buffer made for it
     */
    write(data, encoding = 'utf8') {
      /** @param {string | Buffer} rest */
      const toStream = (rest) =>
        typeof rest === 'string' ? viaStream().write(rest, encoding) : viaStream().write(rest);
      if (stream !== null) return toStream(data);
      const bytes = typeof data === 'string' && encoding !== 'latin1' ? Buffer.from(data, encoding) : data;
      let done = 0;
      try {
        while (done < bytes.length) {
          done +=
            typeof bytes === 'string'
              ? fs.writeSync(fd, done === 0 ? bytes : bytes.slice(done), null, 'latin1')
              : fs.writeSync(fd, bytes, done);
        }
      } catch (error) {
        if (/** @type {NodeJS.ErrnoException} */ (error).code !== 'EAGAIN') {
          onError(/** @type {Error} */ (error));
          return true;
        }
        return toStream(typeof bytes === 'string' ? bytes.slice(done) : bytes.subarray(done));
      }
      return true;
    },
    /**
     * Only after a write that returned false, which only the stream returns.
     * @param {string} event @param {(...args: any[]) => void} listener
     */
    once(event, listener) {
      viaStream().once(event, listener);
      return this;
    },
  };
}

/** @param {{ flavour: 'du' | 'dirtally', program?: string }} options */
function startCommand({ flavour, program = path.basename(process.argv[1] ?? 'dirtally').replace(/\.js$/, '') }) {
  // A reader that goes away ends the command as it ends du: by SIGPIPE, silently. Node.js
  // ignores the signal; a listener added and taken away again gives it back its default.
  process.on('SIGPIPE', () => {});
  process.removeAllListeners('SIGPIPE');

  let writeFailed = false;
  const writeError = (text) => {
    if (writeFailed) return;
    writeFailed = true;
    const clearProgress = process.stderr.isTTY ? '\r\x1b[K' : '';
    process.stderr.write(`${clearProgress}${program}: write error: ${text}\n`);
    process.exit(EXIT_FAILED);
  };
  const onWriteError = (error) => writeError(require('./system-error-text.js').systemErrorText(error));

  const outputStats = descriptorStats(1);
  const closed = standardOutputWasClosed(outputStats);
  let written = false;
  // Made when first written to, as a terminal's stream takes milliseconds (node:tty and all it
  // loads): the browser starts its scan first.
  /** @type {any} */
  let stdout;
  const standardOutput = () => {
    if (stdout !== undefined) return stdout;
    if (closed) {
      stdout = {
        write() {
          written = true;
          return true;
        },
      };
    } else if (isTerminal(1, outputStats)) {
      stdout = process.stdout;
      stdout.on('error', onWriteError);
    } else {
      stdout = directOutput({ fd: 1, stream: () => process.stdout, onError: onWriteError });
    }
    return stdout;
  };

  // Without a terminal there is no progress line to erase, and the default action is the same;
  // whether a character device is a terminal is asked only when it matters.
  const errorMayBeTerminal = mayBeTerminal(descriptorStats(2));
  /** @type {boolean | undefined} */
  let errorIsTerminal;
  const standardErrorIsTerminal = () => (errorIsTerminal ??= errorMayBeTerminal && require('node:tty').isatty(2));
  if (errorMayBeTerminal) {
    process.once('SIGINT', () => {
      if (standardErrorIsTerminal()) process.stderr.write('\r\x1b[K');
      process.kill(process.pid, 'SIGINT');
    });
  }
  // process.stderr itself only where a message is written, or where a progress line is drawn.
  let stderr;
  const standardError = () => {
    stderr ??= standardErrorIsTerminal()
      ? process.stderr
      : { isTTY: false, write: (data) => process.stderr.write(data) };
    return stderr;
  };

  run(process.argv.slice(2), {
    get stdout() {
      return standardOutput();
    },
    get stderr() {
      return standardError();
    },
    // Read only by --files0-from=-.
    get stdin() {
      return process.stdin;
    },
    env: process.env,
    program,
    flavour,
  }).then((status) => {
    if (closed && written) writeError('Bad file descriptor');
    if (!writeFailed) process.exitCode = status;
  });
}

module.exports = { startCommand, directOutput };
