'use strict';

// A Worker body: loads the add-on, starts `calls` walks (or scans, `kind` 'scan') of `root`, and counts each settlement in the
// shared `settled` counter, so the parent can tell whether calls were still in flight when it ended
// the Worker. Then says 'started' and, when `exitCode` is given, calls process.exit with it after
// `exitDelay` ms (-1: at once, before returning from this script).
const { parentPort, workerData } = require('node:worker_threads');
const { measurer } = require('./measure');

const { root, calls, settled, exitCode, exitDelay, kind } = workerData;
const getFolderSize = measurer(workerData.packageRoot, kind);
const counter = new Int32Array(settled);
for (let i = 0; i < calls; i++) {
  getFolderSize(root).then(
    () => Atomics.add(counter, 0, 1),
    () => Atomics.add(counter, 0, 1),
  );
}
parentPort.postMessage('started');
if (exitCode !== undefined) {
  if (exitDelay < 0) process.exit(exitCode);
  setTimeout(() => process.exit(exitCode), exitDelay);
}
