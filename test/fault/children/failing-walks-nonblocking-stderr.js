'use strict';

// Opens process.stderr first unless told not to (on a pipe, Node.js then puts descriptor 2 into
// non-blocking mode), then starts `walks` walks of a tree that fails, all at once, and reports
// whether the descriptor was non-blocking, how long the calls took to settle, and how they
// settled, message by message.
const fs = require('node:fs');
const packageRoot = require('./package-root');
const { getFolderSize } = require(packageRoot);

const { root, walks, openStderr = true } = JSON.parse(process.argv[2]);
const O_NONBLOCK = 0o4000;

async function main() {
  if (openStderr) process.stderr; // eslint-disable-line no-unused-expressions
  const flags = Number.parseInt(/flags:\s+(\d+)/.exec(fs.readFileSync('/proc/self/fdinfo/2', 'utf8'))[1], 8);
  const started = Date.now();
  const outcomes = await Promise.allSettled(Array.from({ length: walks }, () => getFolderSize(root)));
  const settleMs = Date.now() - started;
  const messages = {};
  for (const outcome of outcomes) {
    const text = outcome.status === 'fulfilled' ? `total ${outcome.value}` : outcome.reason.message;
    messages[text] = (messages[text] ?? 0) + 1;
  }
  console.log(JSON.stringify({ nonBlocking: (flags & O_NONBLOCK) !== 0, settleMs, messages }));
}

main();
