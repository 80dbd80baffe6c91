'use strict';

// Rounds of concurrent scans of the given roots; reports their totals, the failures and the
// descriptors held before and after.
const { scanFolder } = require(require('./package-root'));
const { countDescriptors } = require('../support/descriptors');

const { roots, rounds, scansAtOnce } = JSON.parse(process.argv[2]);

(async () => {
  const descriptorsBefore = countDescriptors();
  const failures = [];
  let totals = [];
  for (let round = 0; round < rounds; round++) {
    const root = roots[round % roots.length];
    const scans = await Promise.allSettled(
      Array.from({ length: scansAtOnce }, (_, i) => scanFolder(root, { depth: i, threads: i + 1 })),
    );
    for (const outcome of scans) {
      if (outcome.status === 'rejected') failures.push(String(outcome.reason));
    }
    if (round < roots.length) totals.push(scans[0].value ? String(scans[0].value.bytes) : 'failed');
  }
  totals = totals.slice(0, roots.length);
  console.log(JSON.stringify({ failures, totals, descriptorsBefore, descriptorsAfter: countDescriptors() }));
})();
