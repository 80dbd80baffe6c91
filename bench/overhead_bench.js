'use strict';

// Per-call overhead: sequential awaited calls on an empty directory, as calls per second, against
// fs.promises.readdir of the same directory (one libuv thread-pool round trip per call).
const fsPromises = require('node:fs/promises');

async function callsPerSecond(call, count) {
  const started = process.hrtime.bigint();
  for (let i = 0; i < count; i += 1) await call();
  return count / (Number(process.hrtime.bigint() - started) / 1e9);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function benchCallOverhead({ getFolderSize, emptyDir, calls, rounds, log }) {
  const contenders = {
    dirtally: async () => {
      const total = await getFolderSize(emptyDir);
      if (total !== 0n) throw new Error(`getFolderSize of an empty directory gave ${total}`);
    },
    readdir: () => fsPromises.readdir(emptyDir),
  };
  const rates = { dirtally: [], readdir: [] };
  for (const call of Object.values(contenders)) await callsPerSecond(call, Math.min(calls, 1000));
  for (let round = 0; round < rounds; round += 1) {
    for (const [name, call] of Object.entries(contenders)) rates[name].push(await callsPerSecond(call, calls));
  }
  const result = {
    calls,
    rounds,
    dirtallyCallsPerSecond: median(rates.dirtally),
    readdirCallsPerSecond: median(rates.readdir),
  };
  result.ratioToReaddir = result.dirtallyCallsPerSecond / result.readdirCallsPerSecond;
  log(
    `  dirtally ${result.dirtallyCallsPerSecond.toFixed(0)} calls/s, readdir ${result.readdirCallsPerSecond.toFixed(0)} calls/s`,
  );
  return result;
}

module.exports = { benchCallOverhead };
