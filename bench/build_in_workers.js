'use strict';

// Builds several trees at once, each on a worker thread of its own (buildTree is synchronous), so
// that the run's set-up takes as long as its largest tree rather than all of them in turn.
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { buildTree } = require('./build_tree');

function buildOnWorker(root, shape) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: { root, shape } });
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => {
      if (code !== 0) reject(new Error(`building ${root} ended with status ${code}`));
    });
  });
}

// `jobs`: [{ root, shape }]; resolves to their buildTree results, in order, at most `parallel` at a time.
async function buildTrees(jobs, parallel) {
  const results = new Array(jobs.length);
  let next = 0;
  const lane = async () => {
    while (next < jobs.length) {
      const index = next;
      next += 1;
      const started = Date.now();
      results[index] = await buildOnWorker(jobs[index].root, jobs[index].shape);
      results[index].buildSeconds = (Date.now() - started) / 1000;
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallel, jobs.length) }, lane));
  return results;
}

if (!isMainThread && workerData?.shape) {
  parentPort.postMessage(buildTree(workerData.root, workerData.shape));
}

module.exports = { buildTrees };
