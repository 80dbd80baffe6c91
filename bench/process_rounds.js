'use strict';

// Whole commands timed against each other: every round runs each command once, in turn, through
// the timer (time_process.c) in a clean environment; a command's figures are the medians of its
// rounds (wall time and peak RSS) and the median of its per-round ratios to the first command.
const { runTimedProcess } = require('./run_timed_process');
const { medianNs, medianPairedRatio } = require('./statistics');

const field = (stderr, key) => {
  const match = new RegExp(`^${key}=(\\d+)$`, 'm').exec(stderr);
  if (match === null) throw new Error(`no ${key} in: ${stderr.trim()}`);
  return BigInt(match[1]);
};

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/**
 * @param {{ name: string, label: string, argv: string[], check?: (stdout: string) => string | null }[]} commands
 * @returns rows with medianNs, ratioToFirst, maxRssKiB, and the errors any check found
 */
async function timeCommands({ timerBinary, commands, rounds, warmups = 1 }) {
  const samples = commands.map(() => ({ ns: [], rss: [] }));
  const errors = [];
  for (let round = -warmups; round < rounds; round += 1) {
    for (const [index, command] of commands.entries()) {
      const result = await runTimedProcess(timerBinary, command.argv);
      if (round < 0) continue;
      const problem = command.check?.(result.stdout) ?? null;
      if (problem !== null) errors.push(`${command.name}: ${problem}`);
      samples[index].ns.push(field(result.stderr, 'process_ns'));
      samples[index].rss.push(Number(field(result.stderr, 'max_rss_kib')));
    }
  }
  const rows = commands.map((command, index) => ({
    name: command.name,
    label: command.label,
    medianNs: medianNs(samples[index].ns),
    ratioToFirst: medianPairedRatio(samples[index].ns, samples[0].ns),
    maxRssKiB: median(samples[index].rss),
    samplesNs: samples[index].ns,
  }));
  return { rows, errors };
}

module.exports = { timeCommands };
