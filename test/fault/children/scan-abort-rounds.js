'use strict';

// Rounds of scans of a tree, each aborted at a random moment (before the call, at once, after a
// random delay, or not at all), with every option that holds something, and of scans that fail
// or are given bad arguments. Measures RSS and heap after garbage collection, and descriptors,
// after a warm-up and again after the rounds. Needs --expose-gc.
const packageRoot = require('./package-root');
const { scanFolder, createSeenSet } = require(packageRoot);
const { countDescriptors } = require('../support/descriptors');
const { seededRandom } = require('../support/seeded-random.js');

const { tree, expectedFiles, missing, warmUpRounds, rounds, seed } = JSON.parse(process.argv[2]);

const random = seededRandom(seed);

const counts = { aborted: 0, completed: 0 };

async function abortedScan(unexpected) {
  const controller = new AbortController();
  const moment = random(5);
  if (moment === 0) controller.abort(new Error('before'));
  const pending = scanFolder(tree, {
    signal: controller.signal,
    onProgress: () => {},
    depth: random(3) === 0 ? Infinity : random(3),
    threads: [1, 2, undefined][random(3)],
    seen: random(4) === 0 ? createSeenSet() : undefined,
    hardLinks: random(2) === 0 ? 'once' : 'each',
    errors: 'report',
    exclude: ['nothing-*'],
  });
  if (moment === 1) controller.abort();
  else if (moment === 2) queueMicrotask(() => controller.abort());
  else if (moment === 3) setTimeout(() => controller.abort(), random(8));
  try {
    const scan = await pending;
    if (scan.files !== expectedFiles) unexpected.push(`files ${scan.files}`);
    counts.completed++;
  } catch (error) {
    if (error.name !== 'AbortError') unexpected.push(String(error.stack ?? error));
    counts.aborted++;
  }
}

async function round(unexpected) {
  await Promise.all([abortedScan(unexpected), abortedScan(unexpected), abortedScan(unexpected)]);
  const failed = await scanFolder(missing, { onProgress: () => {} }).catch((error) => error);
  if (failed.code !== 'ENOENT') unexpected.push(`missing: ${failed}`);
  const refused = await scanFolder(tree, { exclude: [1], signal: new AbortController().signal }).then(
    () => 'resolved',
    (error) => error.code,
  );
  if (refused !== 'ERR_INVALID_ARG_TYPE') unexpected.push(`a bad pattern: ${refused}`);
}

// Finalisers of native handles run after a collection, from the event loop: give them turns.
async function measure() {
  for (let i = 0; i < 4; i++) {
    global.gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  const { rss, heapUsed } = process.memoryUsage();
  return { rss, heapUsed, descriptors: countDescriptors() };
}

(async () => {
  const unexpected = [];
  for (let i = 0; i < warmUpRounds; i++) await round(unexpected);
  const baseline = await measure();
  for (let i = 0; i < rounds; i++) await round(unexpected);
  const final = await measure();
  console.log(
    JSON.stringify({
      counts,
      unexpected: unexpected.slice(0, 10),
      unexpectedCount: unexpected.length,
      baseline,
      final,
    }),
  );
})();
