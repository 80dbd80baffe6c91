'use strict';

// The goals the add-on is measured against. They are reported as met or not met, never asserted;
// a goal whose measurement needs scanFolder reads "not available" until the module has it.
// The goals of one walk made by many workers are set for 15 cores; on fewer, they scale with the
// speed-up that a C walker with work stealing reached at that many threads here (1.8x at 2,
// 3.5x at 4, 6.9x at 8, 12x at 15 over one thread), interpolated between those counts.
const { medianPairedRatio } = require('./statistics');
const { referenceSpeedups } = require('./speedup_bench');

function referenceSpeedup(threads) {
  const points = referenceSpeedups;
  if (threads >= points[points.length - 1][0]) return points[points.length - 1][1];
  for (let i = 1; i < points.length; i += 1) {
    const [x1, y1] = points[i];
    const [x0, y0] = points[i - 1];
    if (threads <= x1) return y0 + ((threads - x0) / (x1 - x0)) * (y1 - y0);
  }
  return 1;
}

// A goal set for 15 cores, for a run with `workers` workers.
function scaledGoal(goal, workers) {
  const factor = referenceSpeedup(workers) / referenceSpeedup(15);
  return Math.round(goal * factor * 100) / 100;
}

function rowOf(single, treeName, peerName) {
  const tree = single.find((entry) => entry.tree === treeName);
  const row = tree?.rows.find((entry) => entry.peer === peerName);
  return row && !row.unavailable ? row : null;
}

// How many times faster `fast` is than `slow` on one tree: the median of per-round ratios.
function pairedSpeed(single, treeName, slowPeer, fastPeer) {
  const slow = rowOf(single, treeName, slowPeer);
  const fast = rowOf(single, treeName, fastPeer);
  if (slow === null || fast === null) return null;
  const rounds = Math.min(slow.samplesNs.length, fast.samplesNs.length);
  return medianPairedRatio(slow.samplesNs.slice(0, rounds), fast.samplesNs.slice(0, rounds));
}

const atLeast = (value, limit) => value >= limit;
const atMost = (value, limit) => value <= limit;
const below = (value, limit) => value < limit;

function coldRow(cold, treeName, peer, section = 'trees') {
  if (!cold?.available) return null;
  const rows =
    section === 'slow'
      ? cold.slow?.available
        ? cold.slow.rows
        : null
      : cold.trees.find((t) => t.tree === treeName)?.rows;
  const row = rows?.find((entry) => entry.peer === peer);
  return row && !row.unavailable ? row : null;
}

function startupRatio(startup, name) {
  const row = startup?.rows.find((entry) => entry.name === name);
  return row ? row.ratioToFirst : null;
}

function commandRatio(commands, form, name) {
  const group = commands?.groups.find((entry) => entry.form === form);
  const row = group?.rows.find((entry) => entry.name === name);
  return row ? row.ratioToFirst : null;
}

// Goals of issue 19: warm within 1.15x the floor, cold within 1.2x the 64-thread floor and 1.5x
// faster than gdu, a slow disk within 1.3x, start-up within 1.15x and 1.1x `node -e 0`, two cores at
// most 0.66x du, peak RSS within 10 MiB of `node -e 0`.
function browseTargets(browse) {
  const missing = browse?.available === false ? browse.reason : 'not available: no browser figures';
  const worst = (key) => (browse?.available ? Math.min(...browse.rows.map((row) => row[key])) : null);
  return [
    {
      target: "browser, /usr and the 1M-file tree: gdu's time to a first screen / `dirtally -i`'s (worst)",
      value: worst('gduOverThis'),
      limit: 2,
      unit: 'x',
      met: atLeast,
      missing,
    },
    {
      target: "browser, /usr and the 1M-file tree: ncdu's time to a first screen / `dirtally -i`'s (worst)",
      value: worst('ncduOverThis'),
      limit: 5,
      unit: 'x',
      met: atLeast,
      missing,
    },
    {
      target: `browser, a directory of ${browse?.keys?.entries ?? 'many'} entries, shown: the slowest key`,
      value: browse?.available ? browse.keys.slowestKeyMs : null,
      limit: 50,
      unit: ' ms',
      met: atMost,
      missing,
    },
    {
      target: `browser, a directory of ${browse?.keys?.entries ?? 'many'} entries: opening it (its entries read)`,
      value: browse?.available ? browse.keys.openMs : null,
      limit: 50,
      unit: ' ms',
      met: atMost,
      missing,
    },
    {
      target: "export, the 1M-file tree: `ncdu -o`'s time / `dirtally -o`'s",
      value: browse?.export?.ncduOverThis ?? null,
      limit: 1,
      unit: 'x',
      met: atLeast,
      missing,
    },
    {
      target: '--html page of the 1M-file tree: its load in headless chromium',
      value: browse?.page?.loadMs ?? null,
      limit: 1000,
      unit: ' ms',
      met: atMost,
      missing: browse?.page?.error ?? missing,
    },
  ];
}

function secondRoundTargets({ floorRatio, cold, startup, commands }) {
  const coldMissing = cold === null ? 'opt-in: npm run bench -- --cold' : cold.available ? undefined : cold.reason;
  const targets = [];
  for (const row of floorRatio?.rows ?? []) {
    targets.push({
      target: `warm, in process, ${row.tree}: one scan / the work-stealing floor on as many threads`,
      value: row.unavailable ? null : row.scanOverFloor,
      limit: 1.15,
      unit: 'x',
      met: atMost,
      missing: row.unavailable,
    });
  }
  for (const tree of ['wide', 'large']) {
    targets.push(
      {
        target: `cold, ${tree}: one scan / the floor on 64 threads`,
        value: coldRow(cold, tree, 'scan')?.overFloor64 ?? null,
        limit: 1.2,
        unit: 'x',
        met: atMost,
        missing: coldMissing,
      },
      {
        target: `cold, ${tree}: gdu's time / one scan's`,
        value: coldRow(cold, tree, 'scan')?.gduOverThis ?? null,
        limit: 1.5,
        unit: 'x',
        met: atLeast,
        missing: coldMissing,
      },
      {
        target: `cold, ${tree}: gdu's time / \`dirtally -sb\`'s (whole processes)`,
        value: coldRow(cold, tree, 'command')?.gduOverThis ?? null,
        limit: 1.5,
        unit: 'x',
        met: atLeast,
        missing: coldMissing,
      },
    );
  }
  targets.push({
    target: 'slow disk (device-mapper delay), wide: one scan / the floor on 64 threads',
    value: coldRow(cold, 'wide', 'scan', 'slow')?.overFloor64 ?? null,
    limit: 1.3,
    unit: 'x',
    met: atMost,
    missing: coldMissing ?? (cold?.slow?.available === false ? cold.slow.reason : undefined),
  });
  targets.push(
    {
      target: '`dirtally -sb EMPTY` / `node -e 0` (whole processes, clean environment)',
      value: startupRatio(startup, 'dirtally'),
      limit: 1.15,
      unit: 'x',
      met: atMost,
    },
    {
      target: '`dirtally-du -sb EMPTY` / `node -e 0`',
      value: startupRatio(startup, 'dirtally-du'),
      limit: 1.15,
      unit: 'x',
      met: atMost,
    },
    {
      target: '`node -e "require(\'dirtally\')"` / `node -e 0`',
      value: startupRatio(startup, 'require'),
      limit: 1.1,
      unit: 'x',
      met: atMost,
    },
    {
      target: 'two cores (taskset -c 0,1), wide: `dirtally -sb` / `du -sb`',
      value: commandRatio(commands, 'two cores', 'dirtally'),
      limit: 0.66,
      unit: 'x',
      met: atMost,
      missing: 'not available: no dirtally command',
    },
  );
  const nodeRss = startup?.rows.find((row) => row.name === 'node')?.maxRssKiB ?? null;
  const commandRss = (commands?.groups ?? [])
    .flatMap((group) => group.rows.filter((row) => row.name === 'dirtally' && group.form !== 'two cores'))
    .map((row) => row.maxRssKiB);
  targets.push({
    target: 'peak RSS of `dirtally` on /usr and the 1M-file tree, over `node -e 0`s (worst)',
    value: nodeRss === null || commandRss.length === 0 ? null : (Math.max(...commandRss) - nodeRss) / 1024,
    limit: 10,
    unit: ' MiB',
    met: atMost,
    missing: 'not available: no dirtally command',
  });
  return targets;
}

// Goals of issue 17 for dirtally-du on the 1M-file tree: -a at least 3x faster than du -a with a
// peak RSS under 100 MiB, and `-a | head -1` over in under 0.5 s.
function duCommandTargets(commands) {
  const row = (form, name) =>
    commands?.groups.find((group) => group.tree === 'large' && group.form === form)?.rows.find((r) => r.name === name);
  const all = row('-a', 'dirtally-du');
  const first = row('-a | head -1', 'dirtally-du');
  const missing = 'not available: no dirtally-du command';
  return [
    {
      target: "1M-file tree: `du -a`'s time / `dirtally-du -a`'s (whole processes)",
      value: all ? 1 / all.ratioToFirst : null,
      limit: 3,
      unit: 'x',
      met: atLeast,
      missing,
    },
    {
      target: 'peak RSS of `dirtally-du -a` on the 1M-file tree',
      value: all ? all.maxRssKiB / 1024 : null,
      limit: 100,
      unit: ' MiB',
      met: below,
      missing,
    },
    {
      target: '`dirtally-du -a | head -1` on the 1M-file tree, the whole pipeline',
      value: first ? Number(first.medianNs) / 1e9 : null,
      limit: 0.5,
      unit: ' s',
      met: below,
      missing,
    },
  ];
}

function evaluateTargets({
  machine,
  single,
  parallel,
  overhead,
  inFlight,
  latency,
  memory,
  handles,
  speedup,
  cold,
  floorRatio,
  startup,
  commands,
  browse,
}) {
  const workers = machine.workerCount;
  const wideFloor = rowOf(single, 'wide', 'floor');
  const memoryRow = (tree, peer) => memory.find((row) => row.tree === tree && row.peer === peer && !row.unavailable);
  const withinWorkers = parallel.rows.filter((row) => row.k <= parallel.workerCount);
  const worstParallel = Math.max(...withinWorkers.map((row) => row.dirtally.ratioToOne));
  const callHandles = handles.filter((row) => row.caller === 'getFolderSize');
  const scanHandles = handles.filter((row) => row.caller === 'scanFolder' && !row.unavailable);
  const ms = (ns) => (ns === null || ns === undefined ? null : Number(ns) / 1e6);
  const scanSpeedupAll = speedup.rows.find((row) => row.threads === workers)?.scan?.speedup ?? null;
  const coldScan = coldRow(cold, 'wide', 'scan');
  const coldDu = coldRow(cold, 'wide', 'du');
  const ratioOr = (numerator, denominator) =>
    numerator === null || denominator === null ? null : numerator / denominator;
  const targets = [
    {
      target: `wide tree: one scan with all workers faster than du -sb`,
      value: pairedSpeed(single, 'wide', 'du', 'scan'),
      limit: scaledGoal(9, workers),
      unit: 'x',
      met: atLeast,
    },
    {
      target: `skewed tree (90 % under one child): one scan faster than du -sb`,
      value: pairedSpeed(single, 'skewed', 'du', 'scan'),
      limit: scaledGoal(9, workers),
      unit: 'x',
      met: atLeast,
    },
    {
      target: `deep binary tree: one scan faster than du -sb`,
      value: pairedSpeed(single, 'binary', 'du', 'scan'),
      limit: scaledGoal(7, workers),
      unit: 'x',
      met: atLeast,
    },
    {
      target: 'cold cache, wide tree: one scan faster than cold du -sb',
      value: coldScan === null || coldDu === null ? null : Number(coldDu.medianNs) / Number(coldScan.medianNs),
      limit: scaledGoal(5, workers),
      unit: 'x',
      met: atLeast,
      missing: cold === null ? 'opt-in: npm run bench -- --cold' : undefined,
    },
    {
      target: `${inFlight.concurrency} in flight on an empty directory: getFolderSize's call rate / fs.promises.stat's`,
      value: ratioOr(inFlight.getFolderSizeCallsPerSecond, inFlight.statCallsPerSecond),
      limit: 1,
      unit: 'x',
      met: atLeast,
    },
    {
      target: `${inFlight.concurrency} in flight on an empty directory: scanFolder's call rate / fs.promises.stat's`,
      value: ratioOr(inFlight.scanFolderCallsPerSecond, inFlight.statCallsPerSecond),
      limit: 1,
      unit: 'x',
      met: atLeast,
    },
    {
      target: "empty directory, one at a time: getFolderSize's call rate / fs.promises.stat's",
      value: ratioOr(overhead.dirtallyCallsPerSecond, overhead.statCallsPerSecond ?? null),
      limit: 0.8,
      unit: 'x',
      met: atLeast,
    },
    {
      target: "empty directory, one at a time: scanFolder's call rate / fs.promises.stat's",
      value: ratioOr(overhead.scanFolderCallsPerSecond ?? null, overhead.statCallsPerSecond ?? null),
      limit: 0.8,
      unit: 'x',
      met: atLeast,
    },
    {
      target: '1M-file tree, whole process: `node -e` of one scan faster than gdu',
      value: pairedSpeed(single, 'large', 'gdu', 'scan-process'),
      limit: 1.3,
      unit: 'x',
      met: atLeast,
    },
    {
      target: 'wide tree: scan with threads: 1 / getFolderSize',
      value: pairedSpeed(single, 'wide', 'scan-1', 'dirtally'),
      limit: 1.1,
      unit: 'x',
      met: atMost,
    },
    {
      target: '10-file tree: scan / getFolderSize',
      value: pairedSpeed(single, 'tiny', 'scan', 'dirtally'),
      limit: 1.5,
      unit: 'x',
      met: atMost,
    },
    {
      target: "wide tree: scan speed-up at all workers over threads: 1 (curve in speedup.svg, with the C floor's)",
      value: scanSpeedupAll,
      limit: scaledGoal(12, workers),
      unit: 'x',
      met: atLeast,
      note: "goal: the reference C walker's at this count",
    },
    {
      target: '10-file getFolderSize during a full-width scan of the big tree: median latency',
      value: latency.available ? ms(latency.loaded.getFolderSize.medianNs) : null,
      limit: 20,
      unit: ' ms',
      met: atMost,
    },
    {
      target: '10-file scan during a full-width scan of the big tree: median latency',
      value: latency.available ? ms(latency.loaded.scanFolder.medianNs) : null,
      limit: 20,
      unit: ' ms',
      met: atMost,
    },
    {
      target: 'huge directory (200k entries): scan peak RSS growth',
      value: memoryRow('huge', 'dirtally-scan') ? memoryRow('huge', 'dirtally-scan').maxGrowthKiB / 1024 : null,
      limit: 16,
      unit: ' MiB',
      met: below,
    },
    {
      target: `directory handles during a scan: a few per worker (4 x ${workers})`,
      value: scanHandles.length > 0 ? Math.max(...scanHandles.map((row) => row.maxDirectoryHandles)) : null,
      limit: 4 * workers,
      unit: '',
      met: atMost,
    },
    // getFolderSize's own goals.
    {
      target: 'wide tree: getFolderSize <= 0.9x du -sb',
      value: 1 / rowOf(single, 'wide', 'du').ratioToDirtally,
      limit: 0.9,
      unit: 'x',
      met: atMost,
    },
    {
      target: "wide tree: getFolderSize <= 1.1x the C floor (the floor's own time of a walk)",
      value: 1 / wideFloor.walkRatioToDirtally,
      limit: 1.1,
      unit: 'x',
      met: atMost,
    },
    {
      target: 'wide tree: getFolderSize >= 15x faster than get-folder-size',
      value: rowOf(single, 'wide', 'get-folder-size').ratioToDirtally,
      limit: 15,
      unit: 'x',
      met: atLeast,
    },
    {
      target: `K <= ${parallel.workerCount} getFolderSize calls at once: <= 1.5x one call (worst K)`,
      value: worstParallel,
      limit: 1.5,
      unit: 'x',
      met: atMost,
    },
    {
      target: 'empty directory, one at a time: getFolderSize >= 0.5x the call rate of fs.promises.readdir',
      value: overhead.ratioToReaddir,
      limit: 0.5,
      unit: 'x',
      met: atLeast,
    },
    {
      target: 'huge directory: getFolderSize peak RSS growth < 4 MiB',
      value: memoryRow('huge', 'dirtally').maxGrowthKiB / 1024,
      limit: 4,
      unit: ' MiB',
      met: below,
    },
    {
      target: 'never more than 10 directory handles during a getFolderSize walk',
      value: Math.max(...callHandles.map((row) => row.maxDirectoryHandles)),
      limit: 10,
      unit: '',
      met: atMost,
    },
    ...secondRoundTargets({ floorRatio, cold, startup, commands }),
    ...browseTargets(browse),
    ...duCommandTargets(commands),
  ];
  return targets.map(({ met, missing, ...target }) => {
    if (target.value === null || target.value === undefined) {
      return { ...target, value: null, met: null, missing: missing ?? 'not available: the module has no scanFolder' };
    }
    return { ...target, met: met(target.value, target.limit) };
  });
}

module.exports = { evaluateTargets, scaledGoal, referenceSpeedup };
