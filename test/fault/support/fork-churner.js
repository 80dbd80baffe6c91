'use strict';

// Starts the tree-changing process (children/churn-tree.js) and resolves once it has made its first
// changes. `stop()` asks it to finish and resolves with its exit and its count of changes.
const { fork } = require('node:child_process');
const path = require('node:path');

function forkChurner(parameters, { timeout = 120_000 } = {}) {
  const child = fork(path.join(__dirname, '..', 'children', 'churn-tree.js'), [JSON.stringify(parameters)], {
    stdio: ['ignore', 'pipe', 'pipe', 'ipc'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  child.stdout.resume();
  let report = null;
  const ended = new Promise((resolve, reject) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.once('error', reject);
    child.once('exit', (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stderr, report });
    });
  });
  const ready = new Promise((resolve, reject) => {
    child.on('message', (message) => {
      if (message === 'ready') resolve();
      else report = message;
    });
    ended.then((end) => reject(new Error(`the churning process ended early: ${JSON.stringify(end)}`)));
  });
  const stop = () => {
    if (child.connected) child.send('stop');
    return ended;
  };
  return { ready, stop };
}

module.exports = { forkChurner };
