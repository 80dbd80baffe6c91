'use strict';

// Runs the `dirtally` command, or GNU du, as a child process and gives back its status and its
// output as bytes. A run as another user (uid 65534, to meet unreadable directories while the
// tests run as root) uses a copy of the package that every user may read: the checkout itself
// may lie where only root can reach.
const { spawn } = require('node:child_process');
const path = require('node:path');
const { packageRoot, addonForOtherUsers } = require('./child-process.js');

const NOBODY = 65534;
const COMMAND = path.join(packageRoot, 'bin', 'dirtally.js');

/** The command in the copy of the package that every user may read. */
function commandForOtherUsers() {
  return path.join(addonForOtherUsers(), 'bin', 'dirtally.js');
}

/**
 * @param {string} file the program
 * @param {Array<string | Buffer>} args
 * @param {{ cwd?: string, asNobody?: boolean, input?: string | Buffer, env?: object, timeout?: number }} options
 * @returns {Promise<{ status: number | null, signal: string | null, stdout: Buffer, stderr: Buffer }>}
 */
function runProgram(file, args, { cwd, asNobody = false, input, env = {}, timeout = 60_000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(file, args, {
      cwd,
      env: { ...process.env, ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
      timeout,
      ...(asNobody ? { uid: NOBODY, gid: NOBODY } : {}),
    });
    const stdout = [];
    const stderr = [];
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr.on('data', (chunk) => stderr.push(chunk));
    child.on('error', reject);
    child.on('close', (status, signal) => {
      resolve({ status, signal, stdout: Buffer.concat(stdout), stderr: Buffer.concat(stderr) });
    });
    // A program that does not read its input may have ended before it is written.
    child.stdin.on('error', () => {});
    child.stdin.end(input);
  });
}

/** The command, run as root or (asNobody) as uid 65534. */
function runCommand(args, options = {}) {
  const command = options.asNobody ? commandForOtherUsers() : COMMAND;
  return runProgram(process.execPath, [command, ...args], options);
}

/** GNU du, in the C.UTF-8 locale that the command writes in. */
function runDu(args, options = {}) {
  return runProgram('du', args, { ...options, env: { LC_ALL: 'C.UTF-8', ...options.env } });
}

module.exports = { runCommand, runDu, runProgram, commandForOtherUsers, COMMAND, NOBODY };
