'use strict';

// Cold cache (opt-in: --cold; root only). The trees are built on an ext4 image attached with
// `losetup --direct-io=on`, so that the loop device reads its backing file past the page cache,
// and the file system is mounted afresh (read-only, so no access time is written back) before
// every single run and unmounted after it: each walk finds no cached inode, directory or block of
// that file system, and the machine's page cache is never dropped. Every peer runs once a round,
// in the same order. Around each run the device's /sys/block statistics give the reads and the
// average requests in flight (block_stats.js). Ratios are medians of per-round ratios: to the
// work-stealing C floor on 64 threads, and gdu's time over the peer's.
//
// Then the thread curve on the wide tree (scanFolder with 1 to all workers, the floor with 1 to
// 64 threads), and, where the kernel has device-mapper's delay target, the same cold scans on a
// device that delays every request (slow_device.js).
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildTree } = require('./build_tree');
const { runTimedProcess } = require('./run_timed_process');
const { medianNs, medianPairedRatio } = require('./statistics');
const { readBlockStat, inFlightBetween } = require('./block_stats');
const slowDevice = require('./slow_device');
const { commandPath } = require('./commands');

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
    mount(readOnly = true, from = device) {
      run('mount', ['-t', 'ext4', '-o', readOnly ? 'ro' : 'rw', from, mountPoint]);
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

const field = (stderr, key) => {
  const match = new RegExp(`^${key}=(\\d+)$`, 'm').exec(stderr);
  return match === null ? null : BigInt(match[1]);
};

// Every peer a cold run may have; `threads` makes a floor or a scan of that many threads.
function makePeers({
  getFolderSize,
  scanFolder,
  floorBinary,
  parallelFloorBinary,
  timerBinary,
  modulePath,
  workerCount,
}) {
  const spawned = async (argv) => {
    const result = await runTimedProcess(timerBinary, argv);
    const processNs = field(result.stderr, 'process_ns');
    return { ns: field(result.stderr, 'walk_ns') ?? processNs, windowNs: processNs, stdout: result.stdout };
  };
  const inProcess = async (call) => {
    const started = process.hrtime.bigint();
    const total = await call();
    const ns = process.hrtime.bigint() - started;
    return { ns, windowNs: ns, total: BigInt(total) };
  };
  const command = commandPath(modulePath, 'dirtally');
  const floorOn = (threads) => ({
    name: `floor-${threads}`,
    label: `C floor, work stealing on ${threads} threads (its own clock)`,
    counts: 'files',
    run: async (dir) => {
      const r = await spawned([parallelFloorBinary, '--threads', String(threads), dir]);
      return { ...r, total: BigInt(r.stdout.trim()) };
    },
  });
  const scanOn = (threads) => ({
    name: threads === undefined ? 'scan' : `scan-${threads}`,
    label: `dirtally scanFolder, ${threads === undefined ? 'all workers' : `threads: ${threads}`} (in-process)`,
    counts: 'files',
    unavailable: scanFolder === null ? 'not available: the module has no scanFolder' : undefined,
    run: (dir) => inProcess(async () => (await scanFolder(dir, threads === undefined ? {} : { threads })).bytes),
  });
  const peers = {
    du: {
      name: 'du',
      label: 'du -sb (spawned)',
      counts: 'all',
      run: async (dir) => {
        const r = await spawned(['du', '-sb', dir]);
        return { ...r, total: BigInt(r.stdout.split('\t')[0]) };
      },
    },
    scan: scanOn(undefined),
    dirtally: {
      name: 'dirtally',
      label: 'dirtally getFolderSize (in-process)',
      counts: 'files',
      run: (dir) => inProcess(() => getFolderSize(dir)),
    },
    command: {
      name: 'command',
      label: '`dirtally -sb` (spawned, whole process)',
      counts: 'all',
      unavailable: command === null ? 'not available: no dirtally command in this tree' : undefined,
      run: async (dir) => {
        const r = await spawned([process.execPath, command, '-sb', dir]);
        return { ...r, total: BigInt(r.stdout.split('\t')[0]) };
      },
    },
    gdu: {
      name: 'gdu',
      label: 'gdu -n -s -p -a --no-prefix (spawned)',
      counts: 'all',
      run: async (dir) => {
        const r = await spawned(['gdu', '-n', '-s', '-p', '-a', '--no-prefix', dir]);
        return { ...r, total: BigInt(r.stdout.trim().split(/\s+/)[0]) };
      },
    },
    floor: {
      name: 'floor',
      label: 'C floor, one thread (spawned)',
      counts: 'files',
      run: async (dir) => {
        const r = await spawned([floorBinary, dir]);
        return { ...r, total: BigInt(r.stdout.trim()) };
      },
    },
    'floor-workers': floorOn(workerCount),
    'floor-64': floorOn(64),
  };
  return { peers, floorOn, scanOn };
}

async function benchCold(options) {
  const { scratchDir, cold, workerCount, log } = options;
  const unavailable = coldUnavailable();
  if (unavailable !== null) {
    log(`  not available: ${unavailable}`);
    return { available: false, reason: unavailable };
  }
  const treeShapes = Object.entries(cold.trees);
  const inodes = treeShapes.reduce((sum, [, shape]) => sum + shape.files * 1.2, 20000);
  const image = attachImage(scratchDir, cold.imageMiB, Math.ceil(inodes));
  const { peers, floorOn, scanOn } = makePeers(options);
  const errors = [];
  let statDevice = image.device;
  let mountFrom = image.device;

  // One cold run: a fresh mount, the block statistics around the run, the total checked.
  const coldRun = async (peer, tree) => {
    image.mount(true, mountFrom);
    try {
      const before = readBlockStat(statDevice);
      const result = await peer.run(tree.root);
      const after = readBlockStat(statDevice);
      const expected = peer.counts === 'files' ? tree.totalBytes : tree.totalBytes + tree.directoryBytes;
      if (result.total !== expected)
        errors.push(`cold ${tree.name} ${peer.name} summed ${result.total}, expected ${expected}`);
      return { ns: result.ns, ...inFlightBetween(before, after, result.windowNs) };
    } finally {
      image.unmount();
    }
  };

  const measure = async (tree, peerList, rounds) => {
    const usable = peerList.filter((peer) => peer.unavailable === undefined);
    const samples = new Map(usable.map((peer) => [peer.name, []]));
    for (let round = 0; round < rounds; round += 1) {
      for (const peer of usable) samples.get(peer.name).push(await coldRun(peer, tree));
    }
    const ns = (name) => samples.get(name)?.map((sample) => sample.ns);
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    return peerList.map((peer) => {
      if (!samples.has(peer.name)) return { peer: peer.name, label: peer.label, unavailable: peer.unavailable };
      const own = ns(peer.name);
      return {
        peer: peer.name,
        label: peer.label,
        medianNs: medianNs(own),
        inFlight: median(samples.get(peer.name).map((sample) => sample.inFlight)),
        reads: median(samples.get(peer.name).map((sample) => sample.reads)),
        overFloor64: samples.has('floor-64') ? medianPairedRatio(own, ns('floor-64')) : null,
        gduOverThis: samples.has('gdu') ? medianPairedRatio(ns('gdu'), own) : null,
      };
    });
  };
  const logRows = (title, rows) => {
    log(`  ${title}`);
    for (const row of rows) {
      log(
        `    ${row.peer.padEnd(12)} ${
          row.unavailable ??
          `${(Number(row.medianNs) / 1e6).toFixed(1)} ms, ${row.inFlight.toFixed(1)} in flight, ${row.reads} reads` +
            (row.overFloor64 === null ? '' : `, x${row.overFloor64.toFixed(2)} floor-64`) +
            (row.gduOverThis === null ? '' : `, gdu / this x${row.gduOverThis.toFixed(2)}`)
        }`,
      );
    }
  };

  try {
    image.mount(false);
    const trees = {};
    for (const [name, shape] of treeShapes) {
      const started = Date.now();
      trees[name] = { name: `${name} (cold)`, ...buildTree(path.join(image.mountPoint, name), shape) };
      log(`  built ${name} on the image (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    }
    image.unmount();

    const results = { available: true, directIo: image.directIo, trees: [], curve: null, slow: null, errors };
    for (const [name, shape] of treeShapes) {
      const tree = trees[name];
      const rows = await measure(
        tree,
        shape.peers.map((peerName) => peers[peerName]),
        shape.rounds,
      );
      logRows(`${name}: ${tree.files} files, ${tree.directories} directories, ${shape.rounds} rounds`, rows);
      results.trees.push({ tree: name, files: tree.files, directories: tree.directories, rounds: shape.rounds, rows });
    }

    // The thread curve, on the first tree.
    const [curveName] = treeShapes[0];
    const counts = [...new Set([1, 2, 4, 8, workerCount])]
      .filter((count) => count <= workerCount)
      .sort((a, b) => a - b);
    const floorCounts = [...new Set([...counts, 32, 64])].sort((a, b) => a - b);
    const curvePeers = [
      ...floorCounts.map(floorOn),
      ...counts.map((count) => scanOn(count === workerCount ? undefined : count)),
    ];
    const curveRows = await measure(trees[curveName], curvePeers, cold.curveRounds);
    const pick = (prefix, count) =>
      curveRows.find(
        (row) => row.peer === (prefix === 'scan' && count === workerCount ? 'scan' : `${prefix}-${count}`),
      );
    results.curve = {
      tree: curveName,
      rounds: cold.curveRounds,
      rows: floorCounts.map((threads) => ({
        threads,
        floor: pick('floor', threads) ?? null,
        scan: threads <= workerCount ? (pick('scan', threads) ?? null) : null,
      })),
    };
    logRows(`thread curve on ${curveName}, ${cold.curveRounds} rounds`, curveRows);

    const slowReason = slowDevice.unavailableReason();
    if (slowReason !== null) {
      results.slow = { available: false, reason: slowReason };
      log(`  slow disk: not available: ${slowReason}`);
    } else {
      try {
        const mapped = slowDevice.createDelayed(image.device, cold.slow.delayMs);
        mountFrom = mapped.mapped;
        statDevice = mapped.statName;
        const rows = await measure(
          trees[curveName],
          cold.slow.peers.map((peerName) => peers[peerName]),
          cold.slow.rounds,
        );
        logRows(`slow disk (${cold.slow.delayMs} ms a request) on ${curveName}`, rows);
        results.slow = { available: true, delayMs: cold.slow.delayMs, tree: curveName, rows };
      } catch (error) {
        results.slow = { available: false, reason: `could not be set up: ${error.message.split('\n')[0]}` };
        log(`  slow disk: ${results.slow.reason}`);
      } finally {
        mountFrom = image.device;
        statDevice = image.device;
        slowDevice.removeDelayed();
      }
    }
    return results;
  } finally {
    image.detach();
  }
}

module.exports = { benchCold };
