'use strict';

// Starts `calls` calls at once, call i on tree i mod the number of trees, and compares every
// result with that tree's known total. Also counts this process's descriptors before and after.
const packageRoot = require('./package-root');
const { getFolderSize } = require(packageRoot);
const { countDescriptors } = require('../support/descriptors');

const { trees, calls } = JSON.parse(process.argv[2]);

async function main() {
  const descriptorsBefore = countDescriptors();
  const promises = [];
  for (let i = 0; i < calls; i++) promises.push(getFolderSize(trees[i % trees.length].root));
  const results = await Promise.allSettled(promises);
  const wrong = [];
  results.forEach((result, i) => {
    const { root, expected } = trees[i % trees.length];
    const got = result.status === 'fulfilled' ? result.value : result.reason;
    if (got !== BigInt(expected) && wrong.length < 10)
      wrong.push({ i, root, expected, got: String(got?.message ?? got) });
  });
  const wrongCount = results.filter((result, i) => result.value !== BigInt(trees[i % trees.length].expected)).length;
  console.log(JSON.stringify({ calls, wrongCount, wrong, descriptorsBefore, descriptorsAfter: countDescriptors() }));
}

main();
