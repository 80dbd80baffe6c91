'use strict';

// Runs `walks` calls, `concurrency` at a time, over targets that another process keeps changing,
// and sorts every outcome: a total, or one of the three rejection forms. Anything else (a wrong
// code, an unknown message, a total of the root below what never changes, a total that took in the
// trap that only a followed link below the root leads to) is kept as unexpected.
const packageRoot = require('./package-root');
const { getFolderSize } = require(packageRoot);
const { countDescriptors } = require('../support/descriptors');

const { targets, root, stableTotal, trapSize, walks, concurrency } = JSON.parse(process.argv[2]);

const traversal = /^Failed to traverse directory: (?:IO error for operation on (.+): )?.+ \(os error (\d+)\)$/s;

function classify(target, outcome) {
  if (outcome.status === 'fulfilled') {
    const total = outcome.value;
    if (typeof total !== 'bigint') return { unexpected: `not a bigint: ${total}` };
    if (target === root && total < BigInt(stableTotal)) return { unexpected: `root total ${total} too small` };
    if (total >= BigInt(trapSize)) return { unexpected: `${target}: a link below the root was followed (${total})` };
    return { kind: 'total' };
  }
  const error = outcome.reason;
  if (!(error instanceof Error) || error.code !== 'GenericFailure')
    return { unexpected: String(error?.stack ?? error) };
  if (error.message === `Path does not exist: ${target}`) return { kind: 'missing' };
  if (error.message === `Path is not a directory: ${target}`) return { kind: 'not a directory' };
  const match = traversal.exec(error.message);
  if (!match) return { unexpected: error.message };
  if (match[1] !== undefined && match[1] !== target && !match[1].startsWith(`${target}/`)) {
    return { unexpected: `failure outside the walked tree: ${error.message}` };
  }
  return { kind: 'traversal', errorNumber: match[2] };
}

async function main() {
  const descriptorsBefore = countDescriptors();
  const kinds = {};
  const errorNumbers = {};
  const unexpected = [];
  for (let started = 0; started < walks; started += concurrency) {
    const wave = [];
    for (let i = started; i < Math.min(walks, started + concurrency); i++) wave.push(targets[i % targets.length]);
    const outcomes = await Promise.allSettled(wave.map((target) => getFolderSize(target)));
    outcomes.forEach((outcome, i) => {
      const sorted = classify(wave[i], outcome);
      if (sorted.unexpected !== undefined) {
        unexpected.push(sorted.unexpected);
        return;
      }
      kinds[sorted.kind] = (kinds[sorted.kind] ?? 0) + 1;
      if (sorted.errorNumber) errorNumbers[sorted.errorNumber] = (errorNumbers[sorted.errorNumber] ?? 0) + 1;
    });
  }
  console.log(
    JSON.stringify({
      walks,
      kinds,
      errorNumbers,
      unexpected: unexpected.slice(0, 10),
      unexpectedCount: unexpected.length,
      descriptorsBefore,
      descriptorsAfter: countDescriptors(),
    }),
  );
}

main();
