'use strict';

// get-folder-size in a Node.js process of its own, started by peers.js with an IPC channel. Each
// message { dir } gets one call, timed here with process.hrtime.bigint() around the await, and the
// reply { ns, total } or { error }. Its heap (hundreds of MiB on a huge directory) thus stays out of
// the process that spawns the other peers, where it would slow every fork.
const { importPeer } = require('./peer_modules');

async function main() {
  const { default: getFolderSize } = await importPeer('get-folder-size');
  process.on('message', async ({ dir }) => {
    try {
      const started = process.hrtime.bigint();
      const total = await getFolderSize.strict(dir, { bigint: true });
      process.send({ ns: process.hrtime.bigint() - started, total });
    } catch (error) {
      process.send({ error: String(error.stack ?? error) });
    }
  });
  process.send({ ready: true });
}

main();
