'use strict';

// Runs `walks` scans, `concurrency` at a time and with varying options, over targets that another
// process keeps changing, and sorts every outcome: a scan, or an fs-like rejection. Anything else
// (an error of another form, a failure outside the scanned tree, a root scan below what never
// changes, a total that took in the trap that only a followed link leads to) is kept as unexpected.
const packageRoot = require('./package-root');
const { scanFolder } = require(packageRoot);
const { countDescriptors } = require('../support/descriptors');

const { targets, root, stableTotal, trapSize, walks, concurrency } = JSON.parse(process.argv[2]);

function fsLikeProblem(target, error) {
  if (!(error instanceof Error) || typeof error.code !== 'string' || !(error.errno < 0))
    return `not fs-like: ${error?.stack ?? error}`;
  if (!error.message.startsWith(`${error.code}: `) || !error.message.endsWith(`, ${error.syscall} '${error.path}'`)) {
    return `message: ${error.message}`;
  }
  if (error.path !== target && !error.path.startsWith(`${target}/`))
    return `failure outside the scanned tree: ${error.message}`;
  return null;
}

function classify(target, outcome) {
  if (outcome.status === 'rejected') {
    const problem = fsLikeProblem(target, outcome.reason);
    return problem === null
      ? { kind: `rejected ${outcome.reason.code} ${outcome.reason.syscall}` }
      : { unexpected: problem };
  }
  const scan = outcome.value;
  if (typeof scan.bytes !== 'bigint') return { unexpected: `not a bigint: ${scan.bytes}` };
  for (const total of [scan.bytes, scan.apparentBytes]) {
    if (total >= BigInt(trapSize)) return { unexpected: `${target}: a link below the root was followed (${total})` };
  }
  if (target === root && scan.bytes < BigInt(stableTotal)) return { unexpected: `root total ${scan.bytes} too small` };
  for (const error of scan.errors) {
    const problem = fsLikeProblem(target, error);
    if (problem !== null) return { unexpected: problem };
  }
  return {
    kind:
      scan.errors.length === 0
        ? 'scan'
        : `scan with ${[...new Set(scan.errors.map((e) => `${e.code} ${e.syscall}`))].join(', ')}`,
  };
}

async function main() {
  const descriptorsBefore = countDescriptors();
  const kinds = {};
  const unexpected = [];
  for (let started = 0; started < walks; started += concurrency) {
    const wave = [];
    for (let i = started; i < Math.min(walks, started + concurrency); i++) {
      wave.push({
        target: targets[i % targets.length],
        options: {
          threads: [1, 2, undefined][i % 3],
          depth: i % 4 === 0 ? Infinity : i % 2,
          errors: i % 5 < 2 ? 'reject' : 'report',
          hardLinks: i % 7 === 0 ? 'once' : 'each',
        },
      });
    }
    const outcomes = await Promise.allSettled(wave.map(({ target, options }) => scanFolder(target, options)));
    outcomes.forEach((outcome, i) => {
      const sorted = classify(wave[i].target, outcome);
      if (sorted.unexpected !== undefined) {
        unexpected.push(sorted.unexpected);
        return;
      }
      kinds[sorted.kind] = (kinds[sorted.kind] ?? 0) + 1;
    });
  }
  console.log(
    JSON.stringify({
      walks,
      kinds,
      unexpected: unexpected.slice(0, 10),
      unexpectedCount: unexpected.length,
      descriptorsBefore,
      descriptorsAfter: countDescriptors(),
    }),
  );
}

main();
