'use strict';

// Cold cache (opt-in: --cold; root only). The tree is built on an ext4 image attached with
// `losetup --direct-io=on`, so that the loop device reads its backing file past the page cache,
// and the file system is mounted afresh (read-only, so no access time is written back) before
// every single measurement and unmounted after it: each walk finds no cached inode, directory or
// block of that file system. Every peer runs once a round, in the same order; a peer's ratio to
// du -sb is the median of its per-round ratios.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildTree } = require('./build_tree');
const { runTimedProcess } = require('./run_timed_process');
const { medianNs, medianPairedRatio } = require('./statistics');

const run = (command, args) =>
  execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();

function coldUnavailable() {
  if (process.getuid() !== 0) return 'needs root (losetup, mount)';
  for (const tool of ['losetup', 'mkfs.ext4', 'mount', 'umount']) {
    try {
      run('sh', ['-c', `command -v ${tool}`]);
    } catch {
      return `needs ${tool}`;
    }
  }
  return null;
}

function attachImage(scratchDir, imageMiB, inodes) {
  const image = path.join(scratchDir, 'cold.img');
  fs.closeSync(fs.openSync(image, 'w'));
  fs.truncateSync(image, imageMiB * 1024 * 1024);
  // Inode tables and the journal initialised now, not by a kernel thread during the timings.
  run('mkfs.ext4', ['-q', '-F', '-N', String(inodes), '-E', 'lazy_itable_init=0,lazy_journal_init=0', image]);
  const device = run('losetup', ['--direct-io=on', '--find', '--show', image]);
  const mountPoint = path.join(scratchDir, 'cold-mount');
  fs.mkdirSync(mountPoint);
  let mounted = false;
  const directIo = fs.readFileSync(`/sys/block/${path.basename(device)}/loop/dio`, 'utf8').trim() === '1';
  return {
    device,
    mountPoint,
    directIo,
    mount(readOnly = true) {
      run('mount', ['-t', 'ext4', '-o', readOnly ? 'ro' : 'rw', device, mountPoint]);
      mounted = true;
    },
    unmount() {
      run('umount', [mountPoint]);
      mounted = false;
    },
    detach() {
      try {
        if (mounted) run('umount', [mountPoint]);
      } finally {
        run('losetup', ['-d', device]);
      }
    },
  };
}

async function benchCold({
  scratchDir,
  shape,
  rounds,
  imageMiB,
  getFolderSize,
  scanFolder,
  floorBinary,
  parallelFloorBinary,
  timerBinary,
  workerCount,
  log,
}) {
  const unavailable = coldUnavailable();
  if (unavailable !== null) {
    log(`  not available: ${unavailable}`);
    return { available: false, reason: unavailable };
  }
  const image = attachImage(scratchDir, imageMiB, shape.files * 2 + 10000);
  try {
    image.mount(false);
    const tree = { name: 'wide (cold)', ...buildTree(path.join(image.mountPoint, 'wide'), shape) };
    image.unmount();
    const spawned = async (command, args) => {
      const result = await runTimedProcess(timerBinary, [command, ...args]);
      return { ns: BigInt(/process_ns=(\d+)/.exec(result.stderr)[1]), stdout: result.stdout };
    };
    const inProcess = async (call) => {
      const started = process.hrtime.bigint();
      const total = await call();
      return { ns: process.hrtime.bigint() - started, total: BigInt(total) };
    };
    const peers = [
      {
        name: 'du',
        label: 'du -sb (spawned)',
        counts: 'all',
        run: async (dir) => {
          const r = await spawned('du', ['-sb', dir]);
          return { ns: r.ns, total: BigInt(r.stdout.split('\t')[0]) };
        },
      },
      {
        name: 'scan',
        label: 'dirtally scanFolder, all workers (in-process)',
        counts: 'files',
        needsScan: true,
        run: (dir) => inProcess(async () => (await scanFolder(dir)).bytes),
      },
      {
        name: 'dirtally',
        label: 'dirtally getFolderSize (in-process)',
        counts: 'files',
        run: (dir) => inProcess(() => getFolderSize(dir)),
      },
      {
        name: 'gdu',
        label: 'gdu -n -s -p -a --no-prefix (spawned)',
        counts: 'all',
        run: async (dir) => {
          const r = await spawned('gdu', ['-n', '-s', '-p', '-a', '--no-prefix', dir]);
          return { ns: r.ns, total: BigInt(r.stdout.trim().split(/\s+/)[0]) };
        },
      },
      {
        name: 'floor',
        label: 'C floor, one thread (spawned)',
        counts: 'files',
        run: async (dir) => {
          const r = await spawned(floorBinary, [dir]);
          return { ns: r.ns, total: BigInt(r.stdout.trim()) };
        },
      },
      {
        name: 'parallel-floor',
        label: `C floor, work stealing on ${workerCount} threads (spawned)`,
        counts: 'files',
        run: async (dir) => {
          const r = await spawned(parallelFloorBinary, ['--threads', String(workerCount), dir]);
          return { ns: r.ns, total: BigInt(r.stdout.trim()) };
        },
      },
    ];
    const usable = peers.filter((peer) => !peer.needsScan || scanFolder !== null);
    const samples = new Map(usable.map((peer) => [peer.name, []]));
    const errors = [];
    for (let round = 0; round < rounds; round += 1) {
      for (const peer of usable) {
        image.mount();
        try {
          const { ns, total } = await peer.run(tree.root);
          const expected = peer.counts === 'files' ? tree.totalBytes : tree.totalBytes + tree.directoryBytes;
          if (total !== expected) errors.push(`cold ${peer.name} summed ${total}, expected ${expected}`);
          samples.get(peer.name).push(ns);
        } finally {
          image.unmount();
        }
      }
    }
    const rows = peers.map((peer) => {
      if (!samples.has(peer.name))
        return { peer: peer.name, label: peer.label, unavailable: 'not available: the module has no scanFolder' };
      const own = samples.get(peer.name);
      return {
        peer: peer.name,
        label: peer.label,
        medianNs: medianNs(own),
        duOverThis: medianPairedRatio(samples.get('du'), own),
      };
    });
    for (const row of rows) {
      log(
        `  ${row.peer.padEnd(15)} ${row.unavailable ?? `${(Number(row.medianNs) / 1e6).toFixed(2)} ms, du -sb / this x${row.duOverThis.toFixed(2)}`}`,
      );
    }
    return {
      available: true,
      directIo: image.directIo,
      files: tree.files,
      directories: tree.directories,
      rounds,
      rows,
      errors,
    };
  } finally {
    image.detach();
  }
}

module.exports = { benchCold };
