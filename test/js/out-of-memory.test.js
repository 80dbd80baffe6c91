'use strict';

// Memory running out while an error is made from a JavaScript value: the value's string form
// cannot be copied, so the error's reason is empty, as when the host cannot give the text, and the
// call still throws. The process must not end. The child's address space is limited to what it
// uses just before the call plus half of the copy's size.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runWithAddon } = require('./support/child-process');

// Characters of U+00E9: V8 holds one byte each, their UTF-8 form two.
const CHARACTERS = 100_000_000;
const KiB = 1024;

const code = (call) => `
  const huge = '\\u00e9'.repeat(${CHARACTERS});
  huge.charCodeAt(0);
  const addressSpaceKiB = Number(/VmSize:\\s+(\\d+)/.exec(require('node:fs').readFileSync('/proc/self/status', 'utf8'))[1]);
  let outcome = 'no throw';
  if (${call}) {
    try {
      addon.getFolderSize({ toJSON() { throw { toString() { return huge; } }; } });
    } catch (error) {
      outcome = { code: error.code, messageLength: error.message.length };
    }
  }
  console.log(JSON.stringify({ addressSpaceKiB, outcome }));
`;

// AddressSanitizer reserves far more address space than any limit that would still let Node.js run.
const sanitized = (process.env.LD_PRELOAD ?? '').includes('asan');

test(
  'a reason too large for memory is left empty and the call still throws',
  { skip: sanitized && 'under AddressSanitizer' },
  async () => {
    const env = { DIRTALLY_WORKER_THREADS: '1' };
    const probe = await runWithAddon(code(false), { env, timeout: 60_000 });
    assert.equal(probe.status, 0, probe.stderr);
    const [{ addressSpaceKiB }] = probe.reports;
    const limit = addressSpaceKiB + (2 * CHARACTERS) / KiB / 2;
    const result = await runWithAddon(code(true), { env, memoryLimitKiB: limit, timeout: 60_000 });
    assert.equal(result.signal, null, `the child was killed by ${result.signal}\n${result.stderr.slice(0, 2000)}`);
    assert.equal(result.status, 0, result.stderr.slice(0, 2000));
    assert.deepEqual(result.reports[0].outcome, { code: 'GenericFailure', messageLength: 0 });
  },
);
