'use strict';

// Every way of summing a tree that a run compares, each measured one call at a time. Each run
// returns { ns, total (BigInt) } and, for the floor, walkNs: the walk's own time as the C program
// measured it, without process start-up, in a process that has made the same walk once before.
// - In-process peers are timed with process.hrtime.bigint() around the await: the add-on and
//   fast-folder-size in this process, get-folder-size in a Node.js process of its own.
// - Spawned tools are timed as whole processes by time_process (spawn to exit).
// - The scan peers need the subject's scanFolder: without it they are marked unavailable and
//   their rows say so. A scan's run also returns its apparentBytes, which must equal du -sb.
// `counts` tells what a peer's total holds: the regular files only (as the add-on), or the files
// and the directories' own sizes (du -sb and the packages built like it).
const { requirePeer } = require('./peer_modules');
const { promisify } = require('node:util');
const { runTimedProcess } = require('./run_timed_process');
const { startPeerProcess } = require('./peer_process_client');

async function timeInProcess(call) {
  const started = process.hrtime.bigint();
  const value = await call();
  return { ns: process.hrtime.bigint() - started, total: BigInt(value) };
}

async function timeScan(scanFolder, dir, options) {
  const started = process.hrtime.bigint();
  const scan = await scanFolder(dir, options);
  return { ns: process.hrtime.bigint() - started, total: scan.bytes, apparent: scan.apparentBytes };
}

// One scan in a Node.js process of its own, as `node -e` from a shell would make it.
function scanProcessScript(modulePath) {
  return (
    `require(${JSON.stringify(modulePath)}).scanFolder(process.argv[1])` +
    '.then((scan) => process.stdout.write(`${scan.bytes} ${scan.apparentBytes}\\n`));'
  );
}

function stderrNumber(stderr, key) {
  const match = new RegExp(`^${key}=(\\d+)$`, 'm').exec(stderr);
  if (match === null) throw new Error(`no ${key} in: ${stderr.trim()}`);
  return BigInt(match[1]);
}

async function timeSpawned(timerBinary, command, args) {
  const result = await runTimedProcess(timerBinary, [command, ...args]);
  return { ns: stderrNumber(result.stderr, 'process_ns'), stdout: result.stdout, stderr: result.stderr };
}

// gdu's closest non-interactive total: no progress, one summary line, apparent sizes as raw
// numbers (du -sb's count). -m is left at its default, every core.
const gduArgs = ['-n', '-s', '-p', '-a', '--no-prefix'];

const findPipeline = `find "$1" -type f -printf '%s\\n' | awk '{ s += $1 } END { printf "%.0f\\n", s }'`;

async function createPeers({
  getFolderSize,
  scanFolder,
  modulePath,
  floorBinary,
  parallelFloorBinary,
  timerBinary,
  workerCount,
}) {
  const threadsArgs = ['--threads', String(workerCount)];
  const fastFolderSize = promisify(requirePeer('fast-folder-size'));
  const getFolderSizeProcess = await startPeerProcess('get_folder_size_process.js');
  const peers = [
    {
      name: 'dirtally',
      counts: 'files',
      label: 'dirtally getFolderSize (in-process)',
      run: (dir) => timeInProcess(() => getFolderSize(dir)),
    },
    {
      name: 'scan',
      counts: 'files',
      needsScan: true,
      label: 'dirtally scanFolder, all workers (in-process)',
      run: (dir) => timeScan(scanFolder, dir, undefined),
    },
    {
      name: 'scan-1',
      counts: 'files',
      needsScan: true,
      label: 'dirtally scanFolder, threads: 1 (in-process)',
      run: (dir) => timeScan(scanFolder, dir, { threads: 1 }),
    },
    {
      name: 'scan-process',
      counts: 'files',
      needsScan: true,
      label: 'dirtally scanFolder, whole `node -e` process (spawned)',
      run: async (dir) => {
        const result = await timeSpawned(timerBinary, process.execPath, ['-e', scanProcessScript(modulePath), dir]);
        const [bytes, apparent] = result.stdout
          .trim()
          .split(' ')
          .map((word) => BigInt(word));
        return { ns: result.ns, total: bytes, apparent };
      },
    },
    {
      name: 'floor',
      counts: 'files',
      label: 'C floor (spawned)',
      // Twice: a whole process making one walk, then a process timing its second walk (--warm),
      // since the add-on too is measured in a process that has walked before.
      run: async (dir) => {
        const cold = await timeSpawned(timerBinary, floorBinary, [dir]);
        const warm = await runTimedProcess(floorBinary, ['--warm', dir]);
        const total = BigInt(cold.stdout.trim());
        if (BigInt(warm.stdout.trim()) !== total)
          throw new Error(`floor totals differ on ${dir}: ${total}, ${warm.stdout.trim()}`);
        return { ns: cold.ns, total, walkNs: stderrNumber(warm.stderr, 'walk_ns') };
      },
    },
    {
      name: 'parallel-floor',
      counts: 'files',
      label: `C floor, work stealing on ${workerCount} threads (spawned)`,
      run: async (dir) => {
        const cold = await timeSpawned(timerBinary, parallelFloorBinary, [...threadsArgs, dir]);
        const warm = await runTimedProcess(parallelFloorBinary, ['--warm', ...threadsArgs, dir]);
        const total = BigInt(cold.stdout.trim());
        if (BigInt(warm.stdout.trim()) !== total)
          throw new Error(`parallel floor totals differ on ${dir}: ${total}, ${warm.stdout.trim()}`);
        return { ns: cold.ns, total, walkNs: stderrNumber(warm.stderr, 'walk_ns') };
      },
    },
    {
      name: 'gdu',
      counts: 'filesAndDirectories',
      label: `gdu ${gduArgs.join(' ')} (spawned)`,
      run: async (dir) => {
        const result = await timeSpawned(timerBinary, 'gdu', [...gduArgs, dir]);
        return { ns: result.ns, total: BigInt(result.stdout.trim().split(/\s+/)[0]) };
      },
    },
    {
      name: 'du',
      counts: 'filesAndDirectories',
      label: 'du -sb (spawned)',
      run: async (dir) => {
        const result = await timeSpawned(timerBinary, 'du', ['-sb', dir]);
        return { ns: result.ns, total: BigInt(result.stdout.split('\t')[0]) };
      },
    },
    {
      name: 'find',
      counts: 'files',
      label: "find -type f -printf '%s\\n' | awk (spawned)",
      run: async (dir) => {
        const result = await timeSpawned(timerBinary, 'sh', ['-c', findPipeline, 'sh', dir]);
        return { ns: result.ns, total: BigInt(result.stdout.trim()) };
      },
    },
    {
      name: 'get-folder-size',
      counts: 'filesAndDirectories',
      label: 'get-folder-size 5 strict, bigint (in-process)',
      run: (dir) => getFolderSizeProcess.run(dir),
    },
    {
      name: 'fast-folder-size',
      counts: 'filesAndDirectories',
      label: 'fast-folder-size 2 (in-process, runs du -sb)',
      run: (dir) => timeInProcess(() => fastFolderSize(dir)),
    },
  ];
  for (const peer of peers) {
    peer.available = !(peer.needsScan && scanFolder === null);
    if (!peer.available) peer.unavailable = 'not available: the module has no scanFolder';
  }
  return { peers, close: () => getFolderSizeProcess.close() };
}

module.exports = { createPeers };
