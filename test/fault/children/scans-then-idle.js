'use strict';

// Runs scans with every option that holds something (a progress timer, an abort listener, a seen
// set), one of them aborted, then leaves the event loop empty: the process must exit by itself.
const { scanFolder, createSeenSet } = require(require('./package-root'));
const { countDescriptors } = require('../support/descriptors');

const { root } = JSON.parse(process.argv[2]);

(async () => {
  const before = countDescriptors();
  const seen = createSeenSet();
  const controller = new AbortController();
  const aborted = new AbortController();
  const scans = [
    scanFolder(root, { onProgress: () => {}, signal: controller.signal, seen }),
    scanFolder(root, { onProgress: () => {}, depth: Infinity }),
    scanFolder(root, { signal: aborted.signal }),
    scanFolder(`${root}/missing`, { onProgress: () => {} }),
    scanFolder(root, { threads: 1, errors: 'report', hardLinks: 'once' }),
  ];
  aborted.abort();
  const outcomes = await Promise.allSettled(scans);
  console.log(JSON.stringify({ settled: outcomes.length, descriptorsBack: countDescriptors() === before }));
})();
