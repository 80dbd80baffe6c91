'use strict';

// What both commands do as processes: name themselves as invoked, end with one line and
// status 1 when their output cannot be written (as du does: no stack trace), erase the
// progress line on an interrupt, and notice a standard output that was closed before they
// started.
const fs = require('node:fs');
const path = require('node:path');
const { run, EXIT_FAILED } = require('./run.js');
const { systemErrorText } = require('./system-error-text.js');

// Node.js gives a descriptor 0-2 that was closed at start to /dev/null, opened for reading and
// writing; a shell's redirection to /dev/null opens it for writing only. So fd 1 on
// /dev/null, read-write, is taken for a closed one (`1<>/dev/null` looks the same).
function standardOutputWasClosed() {
  try {
    const stats = fs.fstatSync(1);
    const nullDevice = fs.statSync('/dev/null');
    if (!stats.isCharacterDevice() || stats.rdev !== nullDevice.rdev) return false;
    const flags = /^flags:\s*([0-7]+)$/m.exec(fs.readFileSync('/proc/self/fdinfo/1', 'utf8'));
    return flags !== null && (parseInt(flags[1], 8) & 3) === 2;
  } catch {
    return false;
  }
}

/** @param {{ flavour: 'du' | 'dirtally', program?: string }} options */
function startCommand({ flavour, program = path.basename(process.argv[1] ?? 'dirtally').replace(/\.js$/, '') }) {
  // A reader that goes away ends the command as it ends du: by SIGPIPE, silently. Node.js
  // ignores the signal; a listener added and taken away again gives it back its default.
  process.on('SIGPIPE', () => {});
  process.removeAllListeners('SIGPIPE');
  const closed = standardOutputWasClosed();
  let written = false;
  const stdout = closed
    ? {
        write() {
          written = true;
          return true;
        },
      }
    : process.stdout;

  let writeFailed = false;
  const writeError = (text) => {
    if (writeFailed) return;
    writeFailed = true;
    const clearProgress = process.stderr.isTTY ? '\r\x1b[K' : '';
    process.stderr.write(`${clearProgress}${program}: write error: ${text}\n`);
    process.exit(EXIT_FAILED);
  };
  process.stdout.on('error', (error) => writeError(systemErrorText(error)));

  process.once('SIGINT', () => {
    if (process.stderr.isTTY) process.stderr.write('\r\x1b[K');
    process.kill(process.pid, 'SIGINT');
  });

  run(process.argv.slice(2), {
    stdout,
    stderr: process.stderr,
    // Read only by --files0-from=-: making the stream costs a few milliseconds of every start.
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

module.exports = { startCommand };
