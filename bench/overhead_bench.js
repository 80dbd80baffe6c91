'use strict';

// Per-call overhead: sequential awaited calls on an empty directory, as calls per second, for
// getFolderSize and scanFolder against fs.promises.stat and fs.promises.readdir of the same
// directory (one libuv thread-pool round trip per call each), interleaved round by round.
const fsPromises = require('node:fs/promises');
const { emptyDirCalls } = require('./empty_dir_calls');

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

async function benchCallOverhead({ getFolderSize, scanFolder = null, emptyDir, calls, rounds, log }) {
  const ours = emptyDirCalls({ getFolderSize, scanFolder, emptyDir });
  const contenders = {
    dirtally: ours.getFolderSize,
    readdir: () => fsPromises.readdir(emptyDir),
    stat: () => fsPromises.stat(emptyDir),
  };
  if (ours.scanFolder !== undefined) contenders.scanFolder = ours.scanFolder;
  const rates = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
  for (const call of Object.values(contenders)) await callsPerSecond(call, Math.min(calls, 1000));
  for (let round = 0; round < rounds; round += 1) {
    for (const [name, call] of Object.entries(contenders)) rates[name].push(await callsPerSecond(call, calls));
  }
  const rate = (name) => (rates[name] === undefined ? null : median(rates[name]));
  const result = {
    calls,
    rounds,
    dirtallyCallsPerSecond: rate('dirtally'),
    scanFolderCallsPerSecond: rate('scanFolder'),
    readdirCallsPerSecond: rate('readdir'),
    statCallsPerSecond: rate('stat'),
  };
  result.ratioToReaddir = result.dirtallyCallsPerSecond / result.readdirCallsPerSecond;
  const shown = (value) => (value === null ? 'not available' : `${value.toFixed(0)} calls/s`);
  log(
    `  one at a time: getFolderSize ${shown(result.dirtallyCallsPerSecond)}, scanFolder ` +
      `${shown(result.scanFolderCallsPerSecond)}, readdir ${shown(result.readdirCallsPerSecond)}, ` +
      `stat ${shown(result.statCallsPerSecond)}`,
  );
  return result;
}

module.exports = { benchCallOverhead };
