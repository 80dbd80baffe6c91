'use strict';

// Run under a low descriptor limit with many pool threads: `rounds` rounds of concurrent walks of
// deep trees, more than the limit lets hold their handles at once. Every outcome must be the tree's total or the clean EMFILE
// rejection naming a directory of that tree. Afterwards the descriptor count must be back where it
// was and walks made one at a time must all succeed.
const fs = require('node:fs');
const packageRoot = require('./package-root');
const { getFolderSize } = require(packageRoot);
const { countDescriptors } = require('../support/descriptors');

const { trees, callsPerRound, rounds } = JSON.parse(process.argv[2]);

const emfile = /^Failed to traverse directory: IO error for operation on (.+): Too many open files \(os error 24\)$/s;

function openFilesLimit() {
  const line = fs
    .readFileSync('/proc/self/limits', 'utf8')
    .split('\n')
    .find((l) => l.startsWith('Max open files'));
  return Number(line.split(/\s+/)[3]);
}

function classify(tree, outcome) {
  if (outcome.status === 'fulfilled') {
    return outcome.value === BigInt(tree.expected) ? 'total' : `wrong total ${outcome.value}`;
  }
  const { message, code } = outcome.reason;
  const match = emfile.exec(message);
  if (code !== 'GenericFailure' || !match) return `unexpected rejection: ${code} ${message}`;
  const failed = match[1];
  return failed === tree.root || failed.startsWith(`${tree.root}/`) ? 'emfile' : `failure outside the tree: ${message}`;
}

async function main() {
  const limit = openFilesLimit();
  const descriptorsBefore = countDescriptors();
  const counts = { total: 0, emfile: 0 };
  const unexpected = [];
  for (let round = 0; round < rounds; round++) {
    const chosen = Array.from({ length: callsPerRound }, (_, i) => trees[i % trees.length]);
    const outcomes = await Promise.allSettled(chosen.map((tree) => getFolderSize(tree.root)));
    outcomes.forEach((outcome, i) => {
      const kind = classify(chosen[i], outcome);
      if (kind in counts) counts[kind]++;
      else unexpected.push(kind);
    });
  }
  const descriptorsAfter = countDescriptors();
  const later = [];
  for (const tree of trees) {
    later.push(
      await getFolderSize(tree.root).then(
        (total) => total === BigInt(tree.expected),
        (error) => error.message,
      ),
    );
  }
  console.log(
    JSON.stringify({
      limit,
      rounds,
      counts,
      unexpected: unexpected.slice(0, 10),
      unexpectedCount: unexpected.length,
      descriptorsBefore,
      descriptorsAfter,
      later,
    }),
  );
}

main();
