'use strict';

// Runs one of the scripts in ../children: the child gets its parameters as one JSON argument and
// prints its findings as JSON on stdout.
const path = require('node:path');
const assert = require('node:assert/strict');
const { runNode } = require('../../js/support/child-process');

const childrenDirectory = path.join(__dirname, '..', 'children');

// `options`: those of runNode (env additions, nodeArgs, descriptorLimit, timeout, onSpawn).
function runChild(script, parameters, { timeout = 60_000, ...options } = {}) {
  return runNode({
    ...options,
    timeout,
    script: path.join(childrenDirectory, script),
    args: [JSON.stringify(parameters)],
  });
}

// The child ended by itself with `expectedStatus` and no signal; returns its JSON report, if any.
function assertCleanExit(result, expectedStatus = 0) {
  const context = `timed out: ${result.timedOut}\nstdout:\n${result.stdout}\nstderr:\n${result.stderr.slice(0, 4000)}`;
  assert.equal(result.timedOut, false, `the child did not end in time\n${context}`);
  assert.equal(result.signal, null, `the child was killed by ${result.signal}\n${context}`);
  assert.equal(result.status, expectedStatus, context);
  const text = result.stdout.trim();
  return text === '' ? undefined : JSON.parse(text.split('\n').pop());
}

module.exports = { runChild, assertCleanExit };
