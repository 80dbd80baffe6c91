'use strict';

// How one walk of one tree speeds up with threads: scanFolder with threads 1, 2, 4, 8 and all
// workers, and the work-stealing C floor (parallel_floor.c, its own clock, second walk in its
// process) with the same counts and with 32 and 64 (a scan has at most the workers). Each round runs every count of both once; a count's speed-up is
// the median over rounds of (time with 1 thread) / (time with it), within the same round.
const { runTimedProcess } = require('./run_timed_process');
const { medianNs, medianPairedRatio } = require('./statistics');

// The reference: a C walker with work stealing on 15 cores, over one thread.
const referenceSpeedups = [
  [1, 1],
  [2, 1.8],
  [4, 3.5],
  [8, 6.9],
  [15, 12],
];

function threadCounts(workerCount) {
  return [...new Set([1, 2, 4, 8, workerCount].filter((count) => count <= workerCount))].sort((a, b) => a - b);
}

const floorCounts = (workerCount) => [...new Set([...threadCounts(workerCount), 32, 64])].sort((a, b) => a - b);

async function benchSpeedup({ scanFolder, parallelFloorBinary, tree, workerCount, rounds, warm, log }) {
  const counts = floorCounts(workerCount);
  const scanCounts = new Set(threadCounts(workerCount));
  const errors = [];
  const runners = {
    floor: async (threads) => {
      const result = await runTimedProcess(parallelFloorBinary, ['--warm', '--threads', String(threads), tree.root]);
      return { ns: BigInt(/walk_ns=(\d+)/.exec(result.stderr)[1]), total: BigInt(result.stdout.trim()) };
    },
  };
  if (scanFolder !== null) {
    runners.scan = async (threads) => {
      const started = process.hrtime.bigint();
      const scan = await scanFolder(tree.root, { threads });
      return { ns: process.hrtime.bigint() - started, total: scan.bytes };
    };
  }
  const samples = new Map();
  for (const name of Object.keys(runners)) {
    for (const count of counts) if (name !== 'scan' || scanCounts.has(count)) samples.set(`${name}:${count}`, []);
  }
  await warm(tree);
  for (let round = 0; round < rounds; round += 1) {
    for (const count of counts) {
      for (const [name, run] of Object.entries(runners)) {
        if (name === 'scan' && !scanCounts.has(count)) continue;
        const { ns, total } = await run(count);
        if (total !== tree.totalBytes)
          errors.push(`${name} with ${count} threads summed ${total}, expected ${tree.totalBytes}`);
        samples.get(`${name}:${count}`).push(ns);
      }
    }
  }
  const rows = counts.map((threads) => {
    const row = { threads };
    for (const name of ['scan', 'floor']) {
      if (runners[name] === undefined || !samples.has(`${name}:${threads}`)) {
        row[name] = null;
        continue;
      }
      const own = samples.get(`${name}:${threads}`);
      row[name] = { medianNs: medianNs(own), speedup: medianPairedRatio(samples.get(`${name}:1`), own) };
    }
    const describe = (entry) =>
      entry === null
        ? 'not available'
        : `${(Number(entry.medianNs) / 1e6).toFixed(2)} ms (x${entry.speedup.toFixed(2)})`;
    log(`  threads ${String(threads).padStart(2)}: scan ${describe(row.scan)}, C floor ${describe(row.floor)}`);
    return row;
  });
  return {
    tree: tree.name,
    files: tree.files,
    directories: tree.directories,
    workerCount,
    rounds,
    rows,
    errors,
    referenceSpeedups,
  };
}

module.exports = { benchSpeedup, referenceSpeedups };
