'use strict';

// Failed walks write their lines to a standard-error pipe that is full. A slow reader gets every
// line, and the calls reject with their own error, never with the fault of a write that would have
// blocked. A reader that never drains the pipe costs each line at most a bounded wait, and lines
// are dropped at once while the pipe stays full, so the calls still settle with their own error.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeTempDir, makeLongChain } = require('../js/support/fixture-tree');
const { runChild, assertCleanExit } = require('./support/run-child');

const TRAVERSAL_FAILURE =
  /^Failed to traverse directory: IO error for operation on .+: File name too long \(os error 36\)$/;

// Paths beyond PATH_MAX: every walk fails, each with a line of more than 4 KiB.
function failingTree(t) {
  const root = makeTempDir(t, 'dirtally-fault-');
  makeLongChain(root, { levels: 25, nameLength: 200 });
  return root;
}

// The one message every call settled with.
function onlyMessage(report) {
  const [message, ...others] = Object.keys(report.messages);
  const summary = Object.entries(report.messages).map(([text, count]) => `${count} × ${text.slice(0, 80)}`);
  assert.equal(others.length, 0, summary.join('\n'));
  assert.match(message, TRAVERSAL_FAILURE);
  return message;
}

test('failed walks whose lines fill a slow non-blocking standard error still reject with their error', async (t) => {
  const root = failingTree(t);
  const walks = 200;
  const result = await runChild(
    'failing-walks-nonblocking-stderr.js',
    { root, walks },
    {
      timeout: 60_000,
      // Far more than a pipe holds is written while nobody reads; the reader comes back well within
      // the wait a line is granted.
      onSpawn: (child) => {
        child.stderr.pause();
        setTimeout(() => child.stderr.resume(), 300);
      },
    },
  );
  const report = assertCleanExit(result);
  assert.equal(report.nonBlocking, true, 'standard error was not made non-blocking: the case is not reached');
  const description = onlyMessage(report).slice('Failed to traverse directory: '.length);
  assert.equal(result.stderr, `error: ${description}\n`.repeat(walks));
});

const neverRead = [
  { mode: 'non-blocking', openStderr: true },
  { mode: 'blocking', openStderr: false },
];
for (const { mode, openStderr } of neverRead) {
  test(`1,000 failed walks settle with their error when a ${mode} standard error is never read`, async (t) => {
    const root = failingTree(t);
    const walks = 1000;
    // Before lines were dropped, each waited for ever: the child would be killed at the timeout.
    const result = await runChild(
      'failing-walks-nonblocking-stderr.js',
      { root, walks, openStderr },
      {
        timeout: 60_000,
        onSpawn: (child) => {
          child.stderr.pause();
          child.once('exit', () => child.stderr.resume());
        },
      },
    );
    const report = assertCleanExit(result);
    assert.equal(report.nonBlocking, openStderr, `standard error was ${report.nonBlocking ? '' : 'not '}non-blocking`);
    const description = onlyMessage(report).slice('Failed to traverse directory: '.length);
    t.diagnostic(`${walks} calls settled in ${report.settleMs} ms`);
    // What the pipe took before it filled: whole lines, and at most one cut short where the wait ran out.
    const lines = result.stderr.split('\n');
    const whole = lines.slice(0, -1);
    assert.ok(whole.length < walks, `${whole.length} lines arrived: the pipe never filled`);
    assert.ok(whole.every((line) => line === `error: ${description}`));
    assert.ok(`error: ${description}`.startsWith(lines.at(-1)));
  });
}
