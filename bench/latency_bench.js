'use strict';

// Fairness: the latency of small calls (getFolderSize and scanFolder of the 10-file tree), made
// one after another while a full-width scan of the big tree holds every worker, against the same
// calls on an idle pool. Several big scans, every small call's latency kept; medians and the 90th
// percentile are reported.
function quantile(sortedNs, fraction) {
  if (sortedNs.length === 0) return null;
  return sortedNs[Math.min(sortedNs.length - 1, Math.floor(fraction * sortedNs.length))];
}

function summary(samples) {
  const sorted = [...samples].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return {
    calls: sorted.length,
    medianNs: quantile(sorted, 0.5),
    p90Ns: quantile(sorted, 0.9),
    maxNs: sorted[sorted.length - 1] ?? null,
  };
}

async function timeCall(call) {
  const started = process.hrtime.bigint();
  await call();
  return process.hrtime.bigint() - started;
}

async function benchLatency({ getFolderSize, scanFolder, bigTree, smallTree, bigScans, warm, log }) {
  if (scanFolder === null) {
    log('  not available: the module has no scanFolder');
    return { available: false };
  }
  const small = {
    getFolderSize: () => getFolderSize(smallTree.root),
    scanFolder: () => scanFolder(smallTree.root),
  };
  const idle = { getFolderSize: [], scanFolder: [] };
  const loaded = { getFolderSize: [], scanFolder: [] };
  const bigScanNs = [];
  for (let i = 0; i < 50; i += 1) {
    for (const [name, call] of Object.entries(small)) idle[name].push(await timeCall(call));
  }
  for (let scanIndex = 0; scanIndex < bigScans; scanIndex += 1) {
    await warm(bigTree);
    let running = true;
    const started = process.hrtime.bigint();
    const big = scanFolder(bigTree.root).then(
      (scan) => {
        running = false;
        bigScanNs.push(process.hrtime.bigint() - started);
        if (scan.bytes !== bigTree.totalBytes)
          throw new Error(`big scan summed ${scan.bytes}, expected ${bigTree.totalBytes}`);
      },
      (error) => {
        running = false;
        throw error;
      },
    );
    // Let the big scan take every worker first.
    await new Promise((resolve) => setTimeout(resolve, 5));
    while (running) {
      // Every call that began while the big scan ran is kept, also one that ended after it.
      for (const [name, call] of Object.entries(small)) loaded[name].push(await timeCall(call));
    }
    await big;
  }
  const result = {
    available: true,
    bigTree: bigTree.name,
    bigFiles: bigTree.files,
    smallFiles: smallTree.files,
    bigScans,
    bigScanMedianNs: bigScanNs.sort((a, b) => (a < b ? -1 : 1))[Math.floor(bigScanNs.length / 2)],
    idle: { getFolderSize: summary(idle.getFolderSize), scanFolder: summary(idle.scanFolder) },
    loaded: { getFolderSize: summary(loaded.getFolderSize), scanFolder: summary(loaded.scanFolder) },
  };
  for (const name of Object.keys(small)) {
    const shown = (entry) =>
      entry.medianNs === null
        ? 'no calls'
        : `median ${(Number(entry.medianNs) / 1e6).toFixed(2)} ms, p90 ${(Number(entry.p90Ns) / 1e6).toFixed(2)} ms over ${entry.calls} calls`;
    log(
      `  ${name} of ${smallTree.files} files: idle ${shown(result.idle[name])}; during the big scan ${shown(result.loaded[name])}`,
    );
  }
  return result;
}

module.exports = { benchLatency };
