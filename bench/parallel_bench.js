'use strict';

// K calls at once, each on its own copy of the same tree: the wall time from the first call to
// the last settlement, against K = 1 in the same round (the median of those ratios). The floor
// walks the same K copies on K threads of one process and reports its own wall time of the walks
// (process start-up and a first, untimed round of the same walks left out), to show how far the
// machine and the kernel themselves scale.
const { runTimedProcess } = require('./run_timed_process');
const { medianNs, medianPairedRatio } = require('./statistics');

async function timeConcurrently(calls) {
  const started = process.hrtime.bigint();
  const totals = await Promise.all(calls.map((call) => call()));
  return { ns: process.hrtime.bigint() - started, totals: totals.map((value) => BigInt(value)) };
}

function parallelismLevels(workerCount) {
  return [...new Set([1, 2, 4, workerCount])].sort((a, b) => a - b);
}

async function benchParallelCalls({ getFolderSize, floorBinary, copies, workerCount, rounds, log }) {
  const levels = parallelismLevels(workerCount);
  const expected = copies[0].totalBytes;
  const errors = [];
  const runners = {
    dirtally: (k) => timeConcurrently(copies.slice(0, k).map((copy) => () => getFolderSize(copy.root))),
    floor: async (k) => {
      const result = await runTimedProcess(floorBinary, ['--warm', ...copies.slice(0, k).map((copy) => copy.root)]);
      return {
        ns: BigInt(/walk_ns=(\d+)/.exec(result.stderr)[1]),
        totals: result.stdout
          .trim()
          .split('\n')
          .map((line) => BigInt(line)),
      };
    },
  };
  const samples = new Map();
  for (const name of Object.keys(runners)) {
    for (const k of levels) samples.set(`${name}:${k}`, []);
  }
  const measure = async (name, k, keep) => {
    const { ns, totals } = await runners[name](k);
    for (const total of totals) {
      if (total !== expected) errors.push(`${name} with K = ${k} summed ${total}, expected ${expected}`);
    }
    if (keep) samples.get(`${name}:${k}`).push(ns);
  };
  for (const name of Object.keys(runners)) await measure(name, levels[levels.length - 1], false);
  for (let round = 0; round < rounds; round += 1) {
    for (const k of levels) {
      for (const name of Object.keys(runners)) await measure(name, k, true);
    }
  }
  const rows = levels.map((k) => {
    const row = { k };
    for (const name of Object.keys(runners)) {
      const median = medianNs(samples.get(`${name}:${k}`));
      row[name] = {
        medianNs: median,
        ratioToOne: medianPairedRatio(samples.get(`${name}:${k}`), samples.get(`${name}:1`)),
      };
    }
    log(
      `  K = ${String(k).padStart(2)}: dirtally ${(Number(row.dirtally.medianNs) / 1e6).toFixed(2)} ms ` +
        `(x${row.dirtally.ratioToOne.toFixed(2)}), floor ${(Number(row.floor.medianNs) / 1e6).toFixed(2)} ms ` +
        `(x${row.floor.ratioToOne.toFixed(2)})`,
    );
    return row;
  });
  return { workerCount, copyFiles: copies[0].files, copyDirectories: copies[0].directories, rounds, rows, errors };
}

module.exports = { benchParallelCalls, parallelismLevels };
