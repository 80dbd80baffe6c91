'use strict';

// Warm, in process: one scan with every worker against the work-stealing C floor on as many
// threads (parallel_floor.c --warm: its own clock, the second of two walks in its process), round
// by round on each tree, /usr included. The ratio is the median of per-round (scan / floor).
// /usr is a live tree: its totals are not checked against the floor's.
//
// With `baseline` (another build's scanFolder), each round also scans with it, the two builds in
// alternating order, so that two builds are compared under the same load. Run alone:
//   DIRTALLY_BENCH_BASELINE=/path/to/other/package node bench/floor_ratio_bench.js [--rounds N] DIR...
// measures this package (or DIRTALLY_BENCH_MODULE) on the trees DIR... against the floor, and
// the baseline beside it when named.
const fs = require('node:fs');
const { runTimedProcess } = require('./run_timed_process');
const { medianNs, medianPairedRatio } = require('./statistics');

async function benchFloorRatio({ scanFolder, baseline, parallelFloorBinary, trees, workerCount, rounds, warm, log }) {
  if (scanFolder === null) return { available: false, rows: [], errors: [] };
  const errors = [];
  const rows = [];
  const subjects = [{ name: 'scan', scanFolder }];
  if (baseline) subjects.push({ name: baseline.name, scanFolder: baseline.scanFolder });
  for (const tree of trees) {
    if (!fs.existsSync(tree.root)) {
      rows.push({ tree: tree.name, unavailable: `no ${tree.root}` });
      continue;
    }
    await warm(tree);
    const floorNs = [];
    const scanNs = new Map(subjects.map((subject) => [subject.name, []]));
    for (let round = -1; round < (tree.floorRounds ?? rounds); round += 1) {
      const floor = await runTimedProcess(parallelFloorBinary, ['--warm', '--threads', String(workerCount), tree.root]);
      const order = round % 2 === 0 ? subjects : [...subjects].reverse();
      for (const subject of order) {
        const started = process.hrtime.bigint();
        const scan = await subject.scanFolder(tree.root);
        const ns = process.hrtime.bigint() - started;
        if (round < 0) continue;
        scanNs.get(subject.name).push(ns);
        if (tree.totalBytes !== undefined && scan.bytes !== tree.totalBytes)
          errors.push(`floor ratio: ${subject.name} of ${tree.name} summed ${scan.bytes}, expected ${tree.totalBytes}`);
      }
      if (round >= 0) floorNs.push(BigInt(/walk_ns=(\d+)/.exec(floor.stderr)[1]));
    }
    const own = scanNs.get('scan');
    const row = {
      tree: tree.name,
      scanMedianNs: medianNs(own),
      floorMedianNs: medianNs(floorNs),
      scanOverFloor: medianPairedRatio(own, floorNs),
    };
    let line = `  ${tree.name.padEnd(8)} scan ${(Number(row.scanMedianNs) / 1e6).toFixed(2)} ms, floor ${(Number(row.floorMedianNs) / 1e6).toFixed(2)} ms: x${row.scanOverFloor.toFixed(2)}`;
    if (baseline) {
      const other = scanNs.get(baseline.name);
      row.baselineMedianNs = medianNs(other);
      row.baselineOverFloor = medianPairedRatio(other, floorNs);
      line += `; ${baseline.name} ${(Number(row.baselineMedianNs) / 1e6).toFixed(2)} ms: x${row.baselineOverFloor.toFixed(2)}`;
    }
    rows.push(row);
    log(line);
  }
  return { available: true, workerCount, rounds, rows, errors };
}

async function main(argv) {
  const os = require('node:os');
  const path = require('node:path');
  const { execFileSync } = require('node:child_process');
  const { buildHelpers } = require('./build_helpers');
  const { loadScanFolder } = require('./load_subject');
  const { expectedWorkerCount } = require('./worker_count');
  let rounds = 9;
  const roots = [];
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--rounds') rounds = Number(argv[(i += 1)]);
    else roots.push(argv[i]);
  }
  if (roots.length === 0 || !(rounds > 0)) throw new Error('usage: floor_ratio_bench.js [--rounds N] DIR...');
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-floor-ratio-'));
  try {
    const { parallelFloorBinary } = buildHelpers(scratch);
    const baselinePath = process.env.DIRTALLY_BENCH_BASELINE;
    const baseline = baselinePath
      ? { name: 'baseline', scanFolder: require(path.resolve(baselinePath)).scanFolder }
      : undefined;
    const { rows, errors } = await benchFloorRatio({
      scanFolder: loadScanFolder(),
      baseline,
      parallelFloorBinary,
      trees: roots.map((root) => ({ name: path.basename(root), root })),
      workerCount: expectedWorkerCount(),
      rounds,
      warm: async (tree) => execFileSync(parallelFloorBinary, [tree.root], { stdio: 'ignore' }),
      log: (line) => console.log(`${line} (load ${os.loadavg()[0].toFixed(2)})`),
    });
    if (errors.length > 0 || rows.some((row) => row.unavailable)) {
      for (const text of errors) console.error(text);
      for (const row of rows) if (row.unavailable) console.error(`${row.tree}: ${row.unavailable}`);
      process.exitCode = 1;
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

if (require.main === module) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}

module.exports = { benchFloorRatio };
