'use strict';

// Workers that call process.exit while their calls are in flight: at once, or after a few ms. Each
// Worker must end with the code it gave; the main thread's calls must go on settling correctly.
const { Worker } = require('node:worker_threads');
const path = require('node:path');
const packageRoot = require('./package-root');
const { measurer } = require('./measure');

const { root, expected, workers, callsPerWorker, kind } = JSON.parse(process.argv[2]);
const getFolderSize = measurer(packageRoot, kind);
const workerScript = path.join(__dirname, 'calling-worker.js');

function runWorker(index) {
  const exitCode = 10 + (index % 5);
  const exitDelay = (index % 6) - 1;
  const settled = new SharedArrayBuffer(4);
  return new Promise((resolve, reject) => {
    const worker = new Worker(workerScript, {
      workerData: { packageRoot, root, calls: callsPerWorker, settled, exitCode, exitDelay, kind },
    });
    worker.once('error', reject);
    worker.once('exit', (code) =>
      resolve({
        expectedCode: exitCode,
        code,
        inFlight: Atomics.load(new Int32Array(settled), 0) < callsPerWorker,
      }),
    );
  });
}

async function main() {
  let wrongCodes = 0;
  let inFlight = 0;
  let wrongTotals = 0;
  for (let index = 0; index < workers; index++) {
    const [ended, total] = await Promise.all([runWorker(index), getFolderSize(root)]);
    if (ended.code !== ended.expectedCode) wrongCodes++;
    if (ended.inFlight) inFlight++;
    if (total !== BigInt(expected)) wrongTotals++;
  }
  console.log(JSON.stringify({ workers, wrongCodes, inFlight, wrongTotals }));
}

main();
