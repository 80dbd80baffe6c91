'use strict';

// Runs a program to its end and measures its wall time as the caller sees it: from just before
// the spawn to the close of its output streams. It runs in a clean environment (clean_env.js)
// unless `options.env` gives one.
const { spawn } = require('node:child_process');
const { cleanEnv } = require('./clean_env');

function runTimedProcess(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const stdout = [];
    const stderr = [];
    const started = process.hrtime.bigint();
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], env: cleanEnv(), ...options });
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr.on('data', (chunk) => stderr.push(chunk));
    child.on('error', reject);
    child.on('close', (code, signal) => {
      const wallNs = process.hrtime.bigint() - started;
      const result = {
        wallNs,
        stdout: Buffer.concat(stdout).toString('utf8'),
        stderr: Buffer.concat(stderr).toString('utf8'),
      };
      if (code === 0) resolve(result);
      else
        reject(
          new Error(`${command} ${args.join(' ')} ended with ${signal ?? `status ${code}`}: ${result.stderr.trim()}`),
        );
    });
  });
}

module.exports = { runTimedProcess };
