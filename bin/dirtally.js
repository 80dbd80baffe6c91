#!/usr/bin/env node
'use strict';

// The `dirtally` command: du's options and output, on the add-on's parallel walk. See --help.
const { run, EXIT_FAILED } = require('./cli/run.js');
const { systemErrorText } = require('./cli/system-error-text.js');

// Output that cannot be written (a full disk, a reader that went away) ends the command with
// one line, as du ends: no stack trace, status 1.
let writeFailed = false;
process.stdout.on('error', (error) => {
  if (writeFailed) return;
  writeFailed = true;
  const clearProgress = process.stderr.isTTY ? '\r\x1b[K' : '';
  process.stderr.write(`${clearProgress}dirtally: write error: ${systemErrorText(error)}\n`);
  process.exit(EXIT_FAILED);
});

// Interrupted: the progress line goes, then the signal ends the process as it would have.
process.once('SIGINT', () => {
  if (process.stderr.isTTY) process.stderr.write('\r\x1b[K');
  process.kill(process.pid, 'SIGINT');
});

run(process.argv.slice(2), {
  stdout: process.stdout,
  stderr: process.stderr,
  // Read only by --files0-from=-: making the stream costs a few milliseconds of every start.
  get stdin() {
    return process.stdin;
  },
  env: process.env,
}).then((status) => {
  if (!writeFailed) process.exitCode = status;
});
