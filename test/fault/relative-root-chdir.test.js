'use strict';

// getFolderSize of a relative path while the same process changes its working directory: the walk
// means the directory the path named when the call was made, and its texts keep the path as
// given. The tree's chains are deeper than the ten handles a walk keeps open, so directories of a
// listing read ahead are opened again by their path. Each round changes the working directory to
// "/" on every turn of the event loop until the call settles.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeTempDir, writeSizedFile } = require('../js/support/fixture-tree');
const { runWithAddon } = require('../js/support/child-process');

const chains = 4;
const chainDepth = 14;

// `chains` chains `chainDepth` deep beside each other, a file of 1 to `chainDepth` bytes at each level.
function buildChains(root) {
  let total = 0n;
  for (let chain = 0; chain < chains; chain++) {
    let directory = path.join(root, `c${chain}`);
    for (let level = 1; level <= chainDepth; level++) {
      fs.mkdirSync(directory, { recursive: true });
      writeSizedFile(path.join(directory, 'f'), level);
      total += BigInt(level);
      directory = path.join(directory, 'd');
    }
  }
  return total;
}

const code = (base, rounds) => `
  const base = ${JSON.stringify(base)};
  const outcomes = {};
  (async () => {
    for (let round = 0; round < ${rounds}; round++) {
      process.chdir(base);
      let settled = false;
      const call = addon.getFolderSize('tree').then(
        (total) => 'total ' + total,
        (error) => 'rejected ' + error.message,
      ).finally(() => { settled = true; });
      await new Promise((resolve) => {
        (function moveAway() {
          process.chdir('/');
          if (settled) resolve();
          else setImmediate(moveAway);
        })();
      });
      const outcome = await call;
      outcomes[outcome] = (outcomes[outcome] ?? 0) + 1;
    }
    console.log(JSON.stringify(outcomes));
  })();
`;

test('a relative root walks the directory it named when the call was made', async (t) => {
  const base = makeTempDir(t, 'dirtally-fault-');
  const expected = buildChains(path.join(base, 'tree'));
  const rounds = 200;
  const result = await runWithAddon(code(base, rounds), { timeout: 120_000 });
  assert.equal(result.signal, null, result.stderr);
  assert.equal(result.status, 0, result.stderr);
  assert.deepEqual(result.reports, [{ [`total ${expected}`]: rounds }]);
  assert.equal(result.stderr, '');
});
