'use strict';

// Warm, in process: one scan with every worker against the work-stealing C floor on as many
// threads (parallel_floor.c --warm: its own clock, the second of two walks in its process), round
// by round on each tree, /usr included. The ratio is the median of per-round (scan / floor).
// /usr is a live tree: its totals are not checked against the floor's.
const fs = require('node:fs');
const { runTimedProcess } = require('./run_timed_process');
const { medianNs, medianPairedRatio } = require('./statistics');

async function benchFloorRatio({ scanFolder, parallelFloorBinary, trees, workerCount, rounds, warm, log }) {
  if (scanFolder === null) return { available: false, rows: [], errors: [] };
  const errors = [];
  const rows = [];
  for (const tree of trees) {
    if (!fs.existsSync(tree.root)) {
      rows.push({ tree: tree.name, unavailable: `no ${tree.root}` });
      continue;
    }
    await warm(tree);
    const floorNs = [];
    const scanNs = [];
    for (let round = -1; round < (tree.floorRounds ?? rounds); round += 1) {
      const floor = await runTimedProcess(parallelFloorBinary, ['--warm', '--threads', String(workerCount), tree.root]);
      const started = process.hrtime.bigint();
      const scan = await scanFolder(tree.root);
      const ns = process.hrtime.bigint() - started;
      if (round < 0) continue;
      floorNs.push(BigInt(/walk_ns=(\d+)/.exec(floor.stderr)[1]));
      scanNs.push(ns);
      if (tree.totalBytes !== undefined && scan.bytes !== tree.totalBytes)
        errors.push(`floor ratio: scan of ${tree.name} summed ${scan.bytes}, expected ${tree.totalBytes}`);
    }
    const row = {
      tree: tree.name,
      scanMedianNs: medianNs(scanNs),
      floorMedianNs: medianNs(floorNs),
      scanOverFloor: medianPairedRatio(scanNs, floorNs),
    };
    rows.push(row);
    log(
      `  ${tree.name.padEnd(8)} scan ${(Number(row.scanMedianNs) / 1e6).toFixed(2)} ms, floor ${(Number(row.floorMedianNs) / 1e6).toFixed(2)} ms: x${row.scanOverFloor.toFixed(2)}`,
    );
  }
  return { available: true, workerCount, rounds, rows, errors };
}

module.exports = { benchFloorRatio };
