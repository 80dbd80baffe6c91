'use strict';

// Runs the `dirtally` command, or GNU du, as a child process and gives back its status and its
// output as bytes. A run as another user (uid 65534, to meet unreadable directories while the
// tests run as root) uses a copy of the package that every user may read: the checkout itself
// may lie where only root can reach.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { packageRoot, addonForOtherUsers } = require('./child-process.js');

const NOBODY = 65534;
const COMMAND = path.join(packageRoot, 'bin', 'dirtally.js');
const DU_COMMAND = path.join(packageRoot, 'bin', 'dirtally-du.js');

/** The command (or dirtally-du) in the copy of the package that every user may read. */
function commandForOtherUsers(script = 'dirtally.js') {
  return path.join(addonForOtherUsers(), 'bin', script);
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

/** The command, run as root or (asNobody) as uid 65534, in the locale du is run in. */
function runCommand(args, options = {}) {
  const command = options.asNobody ? commandForOtherUsers() : COMMAND;
  return runProgram(process.execPath, [command, ...args], { ...options, env: { LC_ALL: 'C.UTF-8', ...options.env } });
}

/**
 * dirtally-du, run as root or (asNobody) as uid 65534, through a link named du so that its
 * messages name it as du's name du.
 */
function runDuCommand(args, options = {}) {
  const command = options.asNobody ? commandForOtherUsers('dirtally-du.js') : DU_COMMAND;
  return runProgram(process.execPath, [duLinkTo(command), ...args], {
    ...options,
    env: { LC_ALL: 'C.UTF-8', ...options.env },
  });
}

const duLinks = new Map();

// A link named du to the script, in a directory every user may read.
function duLinkTo(script) {
  if (!duLinks.has(script)) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-du-link-'));
    fs.chmodSync(dir, 0o755);
    fs.symlinkSync(script, path.join(dir, 'du'));
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    duLinks.set(script, path.join(dir, 'du'));
  }
  return duLinks.get(script);
}

/** GNU du, in the C.UTF-8 locale that the command writes in. */
function runDu(args, options = {}) {
  return runProgram('du', args, { ...options, env: { LC_ALL: 'C.UTF-8', ...options.env } });
}

module.exports = { runCommand, runDuCommand, runDu, runProgram, commandForOtherUsers, COMMAND, DU_COMMAND, NOBODY };
