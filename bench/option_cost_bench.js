'use strict';

// What scanFolder's options cost: one scan with every worker and no option, against the same scan
// with a seen set (a new one each run: every directory and every file of several names goes in
// it), with depth 3 (a node for every directory down to depth 3), with an exclude pattern that
// matches nothing (every name is tested), and with hardLinks 'once'; round by round, in process.
const { medianNs, medianPairedRatio } = require('./statistics');

async function benchOptionCost({ scanFolder, createSeenSet, trees, rounds, warm, log }) {
  if (scanFolder === null) return { available: false, rows: [] };
  const variants = [
    { name: 'plain', options: () => ({}) },
    { name: 'seen', options: () => ({ seen: createSeenSet() }) },
    { name: 'depth 3', options: () => ({ depth: 3 }) },
    { name: 'exclude', options: () => ({ exclude: ['no-such-name-*'] }) },
    { name: "hardLinks 'once'", options: () => ({ hardLinks: 'once' }) },
  ];
  const rows = [];
  const errors = [];
  for (const tree of trees) {
    await warm(tree);
    const samples = variants.map(() => []);
    for (let round = -1; round < (tree.optionRounds ?? rounds); round += 1) {
      for (const [index, variant] of variants.entries()) {
        const started = process.hrtime.bigint();
        const scan = await scanFolder(tree.root, variant.options());
        const ns = process.hrtime.bigint() - started;
        if (scan.bytes !== tree.totalBytes) errors.push(`${variant.name} scan of ${tree.name} summed ${scan.bytes}`);
        if (round >= 0) samples[index].push(ns);
      }
    }
    for (const [index, variant] of variants.entries()) {
      const row = {
        tree: tree.name,
        option: variant.name,
        medianNs: medianNs(samples[index]),
        overPlain: medianPairedRatio(samples[index], samples[0]),
      };
      rows.push(row);
      log(
        `  ${tree.name} ${variant.name.padEnd(17)} ${(Number(row.medianNs) / 1e6).toFixed(2)} ms, x${row.overPlain.toFixed(2)} plain`,
      );
    }
  }
  return { available: true, rows, errors };
}

module.exports = { benchOptionCost };
