'use strict';

// Workers that each start `scansPerWorker` scans of `root` and call process.exit after 0 to 4 ms,
// `concurrent` of them at a time until `workers` have ended: environments torn down while scans
// complete and their settlements wait to be run. Reports the exit codes that were not the one given.
const { Worker } = require('node:worker_threads');
const packageRoot = require('./package-root');

const { root, workers, scansPerWorker, concurrent } = JSON.parse(process.argv[2]);

const body = `
  const { workerData } = require('node:worker_threads');
  const { scanFolder } = require(workerData.packageRoot);
  for (let i = 0; i < workerData.scans; i++) scanFolder(workerData.root).catch(() => {});
  setTimeout(() => process.exit(workerData.code), workerData.delay);
`;

function runWorker(index) {
  const code = 10 + (index % 7);
  const workerData = { packageRoot, root, scans: scansPerWorker, code, delay: index % 5 };
  return new Promise((resolve, reject) => {
    const worker = new Worker(body, { eval: true, workerData });
    worker.once('error', reject);
    worker.once('exit', (exitCode) => resolve(exitCode === code ? null : exitCode));
  });
}

async function main() {
  let next = 0;
  const wrongCodes = [];
  const lane = async () => {
    while (next < workers) {
      const wrong = await runWorker(next++);
      if (wrong !== null) wrongCodes.push(wrong);
    }
  };
  await Promise.all(Array.from({ length: concurrent }, lane));
  console.log(JSON.stringify({ workers: next, wrongCodes }));
}

main();
