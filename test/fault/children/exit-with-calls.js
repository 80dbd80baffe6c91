'use strict';

// Calls process.exit(code) on the main thread while calls are in flight. `when`: 'at-once' (right
// after starting them), 'timer' (a few ms later), 'first-settlement' (inside the first call that
// settles), 'worker-busy' (while a Worker also has calls in flight, so two environments exist).
const { Worker } = require('node:worker_threads');
const path = require('node:path');
const packageRoot = require('./package-root');
const { measurer } = require('./measure');

const { root, calls, code, when, kind } = JSON.parse(process.argv[2]);
const getFolderSize = measurer(packageRoot, kind);

function startCalls() {
  const promises = [];
  for (let i = 0; i < calls; i++) promises.push(getFolderSize(root));
  return promises;
}

if (when === 'at-once') {
  startCalls();
  process.exit(code);
} else if (when === 'timer') {
  startCalls();
  setTimeout(() => process.exit(code), 5);
} else if (when === 'first-settlement') {
  Promise.race(startCalls()).then(() => process.exit(code));
} else if (when === 'worker-busy') {
  const worker = new Worker(path.join(__dirname, 'calling-worker.js'), {
    workerData: { packageRoot, root, calls, settled: new SharedArrayBuffer(4), kind },
  });
  worker.once('message', () => {
    startCalls();
    process.exit(code);
  });
} else {
  throw new Error(`unknown moment: ${when}`);
}
