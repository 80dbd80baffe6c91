'use strict';

// Rounds of calls through every path a call can take: walks that succeed, a missing path, a path
// that is not a directory, a walk that fails, and arguments that throw (among them values whose
// description itself throws, holding a large payload that a leaked reference would keep alive).
// Measures RSS and heap after garbage collection, and the descriptor count, after a warm-up and
// again after the rounds. Ends by itself: no call or handle may keep it alive. Needs --expose-gc.
const packageRoot = require('./package-root');
const { getFolderSize } = require(packageRoot);
const { countDescriptors } = require('../support/descriptors');

const { tree, expected, missing, file, failing, failingMessage, warmUpRounds, rounds } = JSON.parse(process.argv[2]);

const payload = () => new Array(16_384).fill(0).map((_, i) => i);

// Arguments that are not strings; some make the description of the value throw.
function throwingArguments() {
  const cyclic = { payload: payload() };
  cyclic.self = cyclic;
  const nameThrows = () => {};
  Object.defineProperty(nameThrows, 'name', {
    get() {
      throw new Error('no name', { cause: payload() });
    },
  });
  return [
    undefined,
    null,
    42,
    true,
    10n,
    Symbol('s'),
    {},
    [1, 2],
    () => {},
    cyclic,
    nameThrows,
    {
      toJSON() {
        throw { payload: payload(), cause: { payload: payload() } };
      },
    },
    {
      toJSON() {
        throw new Error('toJSON failed', { cause: payload() });
      },
    },
  ];
}

const expectations = [
  ...Array(4).fill([tree, (total) => total === BigInt(expected)]),
  ...Array(2).fill([missing, (error) => error.message === `Path does not exist: ${missing}`]),
  ...Array(2).fill([file, (error) => error.message === `Path is not a directory: ${file}`]),
  [failing, (error) => error.message === failingMessage],
];

async function round(unexpected) {
  for (const value of throwingArguments()) {
    try {
      getFolderSize(value);
      unexpected.push(`no throw for ${typeof value}`);
    } catch {
      // thrown at once, as it must be
    }
  }
  const outcomes = await Promise.allSettled(expectations.map(([target]) => getFolderSize(target)));
  outcomes.forEach((outcome, i) => {
    const got = outcome.status === 'fulfilled' ? outcome.value : outcome.reason;
    if (!expectations[i][1](got)) unexpected.push(`${expectations[i][0]}: ${got?.message ?? got}`);
  });
}

function measure() {
  for (let i = 0; i < 4; i++) global.gc();
  const { rss, heapUsed } = process.memoryUsage();
  return { rss, heapUsed, descriptors: countDescriptors() };
}

async function main() {
  const unexpected = [];
  for (let i = 0; i < warmUpRounds; i++) await round(unexpected);
  const baseline = measure();
  for (let i = 0; i < rounds; i++) await round(unexpected);
  const final = measure();
  console.log(
    JSON.stringify({
      calls: (warmUpRounds + rounds) * expectations.length,
      throws: (warmUpRounds + rounds) * throwingArguments().length,
      unexpected: unexpected.slice(0, 10),
      unexpectedCount: unexpected.length,
      baseline,
      final,
    }),
  );
}

main();
