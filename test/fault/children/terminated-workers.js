'use strict';

// Starts Workers one after another; each loads the add-on and starts calls, and is terminated while
// they run, after a delay that varies from one Worker to the next (some while still loading). Between
// Workers the main thread makes a call of its own, which must still give the right total.
const { Worker } = require('node:worker_threads');
const path = require('node:path');
const packageRoot = require('./package-root');
const { measurer } = require('./measure');

const { root, expected, workers, callsPerWorker, kind } = JSON.parse(process.argv[2]);
const getFolderSize = measurer(packageRoot, kind);
const workerScript = path.join(__dirname, 'calling-worker.js');

// How long after its 'started' message a Worker is terminated; null: before it has even loaded.
function terminationDelay(index) {
  return index % 11 === 10 ? null : index % 10;
}

function runWorker(index) {
  return new Promise((resolve, reject) => {
    const settled = new SharedArrayBuffer(4);
    const worker = new Worker(workerScript, {
      workerData: { packageRoot, root, calls: callsPerWorker, settled, kind },
    });
    let started = false;
    let inFlightAtTermination = false;
    const terminate = () => {
      inFlightAtTermination = started && Atomics.load(new Int32Array(settled), 0) < callsPerWorker;
      worker.terminate();
    };
    worker.once('message', () => {
      started = true;
    });
    const delay = terminationDelay(index);
    if (delay === null) terminate();
    else worker.once('message', () => (delay === 0 ? terminate() : setTimeout(terminate, delay)));
    worker.once('error', reject);
    worker.once('exit', (code) => resolve({ code, inFlightAtTermination }));
  });
}

async function main() {
  // A Worker terminated while it runs ends with code 1; one terminated before it started, or one
  // whose calls had all settled so that it ended by itself first, ends with 0.
  let inFlight = 0;
  const inFlightExitCodes = new Set();
  const otherExitCodes = new Set();
  let wrongTotals = 0;
  for (let index = 0; index < workers; index++) {
    const [ended, total] = await Promise.all([runWorker(index), getFolderSize(root)]);
    if (ended.inFlightAtTermination) {
      inFlight++;
      inFlightExitCodes.add(ended.code);
    } else {
      otherExitCodes.add(ended.code);
    }
    if (total !== BigInt(expected)) wrongTotals++;
  }
  const last = await getFolderSize(root);
  console.log(
    JSON.stringify({
      workers,
      inFlight,
      inFlightExitCodes: [...inFlightExitCodes],
      otherExitCodes: [...otherExitCodes],
      wrongTotals,
      last: String(last),
    }),
  );
}

main();
