'use strict';

// Call rate with many calls in flight: `concurrency` chains of awaited calls on an empty
// directory run side by side until `calls` have settled, as calls per second, for getFolderSize,
// scanFolder and fs.promises.stat of the same directory (one libuv thread-pool round trip each).
const fsPromises = require('node:fs/promises');
const { emptyDirCalls } = require('./empty_dir_calls');

async function callsPerSecond(call, calls, concurrency) {
  let started = 0;
  const chain = async () => {
    while (started < calls) {
      started += 1;
      await call();
    }
  };
  const begin = process.hrtime.bigint();
  await Promise.all(Array.from({ length: concurrency }, chain));
  return calls / (Number(process.hrtime.bigint() - begin) / 1e9);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function benchInFlight({ getFolderSize, scanFolder, emptyDir, calls, concurrency, rounds, log }) {
  const contenders = {
    ...emptyDirCalls({ getFolderSize, scanFolder, emptyDir }),
    stat: () => fsPromises.stat(emptyDir),
  };
  const rates = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
  for (const call of Object.values(contenders)) await callsPerSecond(call, Math.min(calls, 1000), concurrency);
  for (let round = 0; round < rounds; round += 1) {
    for (const [name, call] of Object.entries(contenders))
      rates[name].push(await callsPerSecond(call, calls, concurrency));
  }
  const rate = (name) => (rates[name] === undefined ? null : median(rates[name]));
  const result = {
    calls,
    concurrency,
    rounds,
    getFolderSizeCallsPerSecond: rate('getFolderSize'),
    scanFolderCallsPerSecond: rate('scanFolder'),
    statCallsPerSecond: rate('stat'),
  };
  const shown = (value) => (value === null ? 'not available' : `${value.toFixed(0)} calls/s`);
  log(
    `  ${concurrency} in flight: getFolderSize ${shown(result.getFolderSizeCallsPerSecond)}, ` +
      `scanFolder ${shown(result.scanFolderCallsPerSecond)}, fs.promises.stat ${shown(result.statCallsPerSecond)}`,
  );
  return result;
}

module.exports = { benchInFlight };
