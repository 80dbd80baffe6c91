'use strict';

// The most directory handles a walk holds: a sampler thread (handle_sampler.js) reads
// /proc/self/fd without pause while the JavaScript thread runs walks one after another. Sampling
// sees a lower bound of the true maximum; many repeated walks make a miss of the peak unlikely.
const fs = require('node:fs');
const path = require('node:path');
const { once } = require('node:events');
const { Worker } = require('node:worker_threads');

async function sampleDuring(treeRoot, work) {
  const stopFlag = new SharedArrayBuffer(4);
  const worker = new Worker(path.join(__dirname, 'handle_sampler.js'), {
    workerData: { treePrefix: fs.realpathSync(treeRoot), stopFlag },
  });
  await once(worker, 'message');
  try {
    await work();
  } finally {
    Atomics.store(new Int32Array(stopFlag), 0, 1);
  }
  // Attached before the event loop runs again, so the sampler's last message cannot be missed.
  const [result] = await once(worker, 'message');
  await worker.terminate();
  return result;
}

// `cases`: { tree, walks, caller (a label), call (dir => Promise), unavailable? }.
async function benchHandles({ cases, warm, log }) {
  const rows = [];
  for (const { tree, walks, caller, call, unavailable } of cases) {
    if (unavailable) {
      rows.push({ tree: tree.name, caller, walks, unavailable });
      log(`  ${tree.name} ${caller}: ${unavailable}`);
      continue;
    }
    await warm(tree);
    const result = await sampleDuring(tree.root, async () => {
      for (let i = 0; i < walks; i += 1) await call(tree.root);
    });
    const row = {
      tree: tree.name,
      caller,
      walks,
      samples: result.samples,
      maxDirectoryHandles: result.maxInTree,
      maxExtraDescriptors: result.maxAll - result.baselineAll,
    };
    log(
      `  ${tree.name} ${caller}: at most ${row.maxDirectoryHandles} directory handles in ${row.samples} samples over ${walks} walks`,
    );
    rows.push(row);
  }
  return rows;
}

module.exports = { benchHandles };
