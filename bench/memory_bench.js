'use strict';

// Peak resident-set growth of one call, each measurement in a fresh process (memory_probe.js),
// so that nothing from earlier calls hides or inflates the growth.
const path = require('node:path');
const { runTimedProcess } = require('./run_timed_process');

const probe = path.join(__dirname, 'memory_probe.js');

async function probeOnce(peer, dir, warmDir) {
  const { stdout } = await runTimedProcess(process.execPath, ['--expose-gc', probe, peer, dir, warmDir]);
  return JSON.parse(stdout);
}

async function benchMemory({ trees, peers, warmDir, repeats, warm, unavailable = new Map(), log }) {
  const rows = [];
  for (const tree of trees) {
    for (const peer of peers) {
      if (unavailable.has(peer)) {
        rows.push({ tree: tree.name, peer, unavailable: unavailable.get(peer) });
        log(`  ${tree.name} ${peer}: ${unavailable.get(peer)}`);
        continue;
      }
      await warm(tree);
      const runs = [];
      for (let i = 0; i < repeats; i += 1) runs.push(await probeOnce(peer, tree.root, warmDir));
      const growths = runs.map((run) => run.growthKiB).sort((a, b) => a - b);
      const row = {
        tree: tree.name,
        peer,
        repeats,
        medianGrowthKiB: growths[Math.floor(growths.length / 2)],
        maxGrowthKiB: growths[growths.length - 1],
        baselineKiB: runs[0].baselineKiB,
        totalsAgree: runs.every((run) => run.total === runs[0].total),
      };
      log(`  ${tree.name} ${peer}: peak RSS growth median ${row.medianGrowthKiB} KiB, max ${row.maxGrowthKiB} KiB`);
      rows.push(row);
    }
  }
  return rows;
}

module.exports = { benchMemory };
