'use strict';

// The one way the tests start Node.js in a child process: a script or a snippet, with node flags,
// environment additions, the worker-count variable set to exact bytes, pinned processors, a
// descriptor limit, another user; bounded in time (a child that overstays is killed, so a hang
// fails its test instead of stalling the suite). The child never inherits NODE_OPTIONS, the test
// runner's context or the parent's worker-count variable, so it runs the same under any runner.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const packageRoot = path.resolve(__dirname, '..', '..', '..');
const WORKER_COUNT_VARIABLE = 'DIRTALLY_WORKER_THREADS';

let stagedPackage = null;

// What a child running as another user needs of the package to load it as require('dirtally'),
// or to run the command.
const PACKAGE_PARTS = ['package.json', 'index.js', 'lib', 'bin', path.join('build', 'Release', 'dirtally.node')];

// The package (its JavaScript entry, lib/, the command, the built add-on and the loader's one dependency) copied
// to a directory every user may read, for children that run as another user: the checkout itself
// may lie where only root can reach (under /root, say). Made once per process and removed when it
// exits; requiring the returned directory gives what require('dirtally') gives.
function addonForOtherUsers() {
  if (stagedPackage === null) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-addon-'));
    stagedPackage = path.join(dir, 'package');
    for (const part of PACKAGE_PARTS) {
      fs.cpSync(path.join(packageRoot, part), path.join(stagedPackage, part), { recursive: true });
    }
    const nodeGypBuild = path.join(packageRoot, 'node_modules', 'node-gyp-build');
    if (fs.existsSync(nodeGypBuild)) {
      fs.cpSync(nodeGypBuild, path.join(stagedPackage, 'node_modules', 'node-gyp-build'), { recursive: true });
    }
    makeReadableByAll(dir);
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  }
  return stagedPackage;
}

function makeReadableByAll(target) {
  const status = fs.statSync(target);
  fs.chmodSync(target, status.isDirectory() ? 0o755 : status.mode | 0o444);
  if (status.isDirectory()) for (const name of fs.readdirSync(target)) makeReadableByAll(path.join(target, name));
}

// The shell applies the descriptor limit, sets the variable from octal escapes (so that any bytes
// reach the child unchanged; Node.js passes environment values only as strings), then replaces
// itself with the command. The limits are those of `ulimit -n` and `ulimit -v` (KiB).
const PREPARE_THEN_EXEC = `
  if [ -n "\${DIRTALLY_TEST_DESCRIPTOR_LIMIT+set}" ]; then ulimit -n "$DIRTALLY_TEST_DESCRIPTOR_LIMIT" || exit 125; fi
  if [ -n "\${DIRTALLY_TEST_MEMORY_LIMIT+set}" ]; then ulimit -v "$DIRTALLY_TEST_MEMORY_LIMIT" || exit 125; fi
  if [ -n "\${DIRTALLY_TEST_VALUE_OCTAL+set}" ]; then
    ${WORKER_COUNT_VARIABLE}=$(printf "$DIRTALLY_TEST_VALUE_OCTAL")
    export ${WORKER_COUNT_VARIABLE}
  fi
  unset DIRTALLY_TEST_DESCRIPTOR_LIMIT DIRTALLY_TEST_MEMORY_LIMIT DIRTALLY_TEST_VALUE_OCTAL
  exec "$@"
`;

function octalEscapes(bytes) {
  return [...bytes].map((byte) => `\\${byte.toString(8).padStart(3, '0')}`).join('');
}

function childEnvironment({ env, variable, descriptorLimit, memoryLimitKiB }) {
  const result = { ...process.env };
  delete result[WORKER_COUNT_VARIABLE];
  delete result.NODE_TEST_CONTEXT;
  delete result.NODE_OPTIONS;
  Object.assign(result, { DIRTALLY_PACKAGE_ROOT: packageRoot }, env);
  if (variable !== undefined) result.DIRTALLY_TEST_VALUE_OCTAL = octalEscapes(Buffer.from(variable));
  if (descriptorLimit !== undefined) result.DIRTALLY_TEST_DESCRIPTOR_LIMIT = String(Number(descriptorLimit));
  if (memoryLimitKiB !== undefined) result.DIRTALLY_TEST_MEMORY_LIMIT = String(Math.floor(memoryLimitKiB));
  return result;
}

// Options: `script` (a file) or `code` (run with -e); `args` after it; `nodeArgs` before it;
// `env` additions; `variable`, the worker-count variable's value as a string or Buffer (unset when
// undefined); `cpus`, processor numbers for taskset; `descriptorLimit`; `memoryLimitKiB`, a limit
// of the address space; `uid` and `gid`; `cwd`;
// `stderr`, 'pipe' or a file descriptor; `timeout` in milliseconds; `onSpawn(child)` to watch the
// running child. Resolves with the exit status and signal, whether it was killed at the timeout,
// both outputs (standard error also as `stderrBytes`), the JSON lines of standard output as `reports`, and the wall-clock time of the
// exit as `exitedAt`.
function runNode({
  script,
  code,
  args = [],
  nodeArgs = [],
  env = {},
  variable,
  cpus,
  descriptorLimit,
  memoryLimitKiB,
  uid,
  gid,
  cwd,
  stderr = 'pipe',
  timeout = 30_000,
  onSpawn,
} = {}) {
  const target = script !== undefined ? [script] : ['-e', code];
  const command = [process.execPath, ...nodeArgs, ...target, ...args];
  if (cpus !== undefined) command.unshift('taskset', '-c', cpus.join(','));
  return new Promise((resolve, reject) => {
    const child = spawn('/bin/sh', ['-c', PREPARE_THEN_EXEC, 'sh', ...command], {
      cwd,
      env: childEnvironment({ env, variable, descriptorLimit, memoryLimitKiB }),
      stdio: ['ignore', 'pipe', stderr],
      uid,
      gid,
    });
    const stdout = [];
    const errors = [];
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr?.on('data', (chunk) => errors.push(chunk));
    let timedOut = false;
    let exitedAt;
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeout);
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once('exit', () => {
      exitedAt = Date.now();
    });
    child.once('close', (status, signal) => {
      clearTimeout(timer);
      const out = Buffer.concat(stdout).toString('utf8');
      const errorBytes = Buffer.concat(errors);
      resolve({
        status,
        signal,
        timedOut,
        stdout: out,
        stderr: errorBytes.toString('utf8'),
        stderrBytes: errorBytes,
        reports: out
          .split('\n')
          .filter((line) => line.startsWith('{'))
          .map((line) => JSON.parse(line)),
        exitedAt,
      });
    });
    if (onSpawn) onSpawn(child);
  });
}

// Runs `code` in a child that has loaded the add-on as `addon`. A child that runs as another user
// loads the staged copy of the add-on and starts in the temporary directory.
function runWithAddon(code, options = {}) {
  const otherUser = options.uid !== undefined && options.uid !== process.getuid();
  const addonPath = otherUser ? addonForOtherUsers() : packageRoot;
  const prelude = `const addon = require(${JSON.stringify(addonPath)});\n`;
  return runNode({ cwd: otherUser ? os.tmpdir() : undefined, ...options, code: prelude + code });
}

module.exports = { runNode, runWithAddon, packageRoot, addonForOtherUsers, WORKER_COUNT_VARIABLE };
