'use strict';

// The bench's side of get_folder_size_process.js: starts it, sends one directory at a time and
// waits for the timed reply.
const { fork } = require('node:child_process');
const { once } = require('node:events');
const path = require('node:path');

async function startPeerProcess(script) {
  const child = fork(path.join(__dirname, script), [], {
    serialization: 'advanced',
    stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
  });
  const exited = once(child, 'exit').then(([code, signal]) => {
    throw new Error(`${script} ended early with ${signal ?? `status ${code}`}`);
  });
  exited.catch(() => {});
  const nextMessage = () => Promise.race([once(child, 'message').then(([message]) => message), exited]);
  await nextMessage();
  return {
    async run(dir) {
      const reply = nextMessage();
      child.send({ dir });
      const message = await reply;
      if (message.error) throw new Error(`${script}: ${message.error}`);
      return message;
    },
    close() {
      child.removeAllListeners('exit');
      child.kill();
    },
  };
}

module.exports = { startPeerProcess };
