'use strict';

// Sizes of the trees, the peers each tree is measured with, and counts of rounds. A quick run
// (DIRTALLY_BENCH_QUICK=1 or --quick) keeps every measurement but shrinks the trees and the
// counts, for development only. Results go to bench/out/ (not tracked) unless --record asks for
// the committed reference in bench/results/; --cold adds the cold-cache measurements.
const path = require('node:path');

// Every peer; the scan peers are measured once scanFolder exists.
const allPeers = [
  'dirtally',
  'scan',
  'scan-1',
  'scan-process',
  'floor',
  'parallel-floor',
  'du',
  'find',
  'gdu',
  'get-folder-size',
  'fast-folder-size',
];
// The trees whose goals are against du -sb and gdu: the walkers of a big tree.
const parallelPeers = ['dirtally', 'scan', 'scan-1', 'floor', 'parallel-floor', 'du', 'gdu'];

// Cold runs: every peer on the wide tree; on the 1M-file tree du and the one-thread floor are left
// out (a minute a run each).
const coldWidePeers = ['du', 'scan', 'dirtally', 'command', 'gdu', 'floor', 'floor-workers', 'floor-64'];
const coldLargePeers = ['scan', 'command', 'gdu', 'floor-workers', 'floor-64'];

const fullSettings = {
  mode: 'full',
  trees: {
    // 6 + 54 + 540 + 5400 = 6000 directories, 4 levels below the root.
    wide: {
      kind: 'fanout',
      fanouts: [6, 9, 10, 10],
      files: 100000,
      rounds: 9,
      peers: allPeers,
      slowPeers: { 'get-folder-size': 5 },
    },
    // 90 % of the files in one child (as node_modules in a project), the rest in nine small ones.
    skewed: {
      kind: 'skewed',
      files: 100000,
      heavyShare: 0.9,
      heavyFanouts: [6, 9, 10],
      lightChildren: 9,
      lightFanouts: [3, 4],
      rounds: 9,
      peers: parallelPeers,
    },
    // 2^15 - 2 = 32766 directories below the root, every one with two subdirectories down to
    // depth 14 and two files.
    binary: { kind: 'binary', depth: 14, filesPerDirectory: 2, rounds: 7, peers: parallelPeers },
    deep: { kind: 'chain', levels: 200, filesPerLevel: 3, rounds: 15, peers: allPeers },
    huge: { kind: 'flat', entries: 200000, rounds: 5, peers: allPeers, slowPeers: { 'get-folder-size': 3 } },
    tiny: { kind: 'flat', entries: 10, rounds: 15, peers: allPeers },
    // With wide, the sizes of the growth plot: about 15 files a directory at every size.
    small: { kind: 'fanout', fanouts: [6, 10, 10], files: 10000, rounds: 9, peers: allPeers },
    // 6 + 60 + 600 + 6000 + 60000 = 66666 directories. The one-thread walkers take seconds here
    // and get-folder-size most of a minute: they make fewer rounds, after the others' warm passes.
    large: {
      kind: 'fanout',
      fanouts: [6, 10, 10, 10, 10],
      files: 1000000,
      rounds: 3,
      peers: allPeers,
      slowPeers: { dirtally: 2, 'scan-1': 2, floor: 2, du: 2, find: 1, 'get-folder-size': 1, 'fast-folder-size': 1 },
    },
  },
  growthTrees: ['small', 'wide', 'large'],
  // Each parallel call walks its own copy of this smaller variant of the wide tree:
  // 3 + 18 + 144 + 1152 = 1317 directories.
  copy: { kind: 'fanout', fanouts: [3, 6, 8, 8], files: 25000 },
  parallelRounds: 9,
  speedupRounds: 9,
  overheadCalls: 20000,
  overheadRounds: 3,
  inFlight: { calls: 20000, concurrency: 64, rounds: 3 },
  latency: { bigScans: 3 },
  handleSampling: { deepWalks: 300, wideWalks: 3, scanWalks: 20 },
  cold: {
    trees: {
      wide: { kind: 'fanout', fanouts: [6, 9, 10, 10], files: 100000, rounds: 3, peers: coldWidePeers },
      large: { kind: 'fanout', fanouts: [6, 10, 10, 10, 10], files: 1000000, rounds: 3, peers: coldLargePeers },
    },
    curveRounds: 2,
    imageMiB: 16384,
    slow: { delayMs: 2, rounds: 3, peers: ['scan', 'gdu', 'floor-workers', 'floor-64'] },
  },
  // Warm, in process, against the floor: the bench's trees by name, and /usr.
  floorRatio: { trees: ['wide', 'skewed', 'deep', 'large'], systemTree: '/usr', rounds: 9, largeRounds: 3 },
  startupRounds: 20,
  // The commands against du: on /usr and the 1M-file tree, and on two cores on wide.
  commands: { trees: ['large'], systemTree: '/usr', rounds: 5, largeRounds: 3, twoCoreTree: 'wide' },
};

const quickSettings = {
  mode: 'quick',
  trees: {
    wide: { kind: 'fanout', fanouts: [3, 4, 5, 5], files: 5000, rounds: 3, peers: allPeers },
    skewed: {
      kind: 'skewed',
      files: 5000,
      heavyShare: 0.9,
      heavyFanouts: [3, 4, 5],
      lightChildren: 9,
      lightFanouts: [2],
      rounds: 3,
      peers: parallelPeers,
    },
    binary: { kind: 'binary', depth: 9, filesPerDirectory: 2, rounds: 3, peers: parallelPeers },
    deep: { kind: 'chain', levels: 200, filesPerLevel: 3, rounds: 5, peers: allPeers },
    huge: { kind: 'flat', entries: 20000, rounds: 3, peers: allPeers },
    tiny: { kind: 'flat', entries: 10, rounds: 5, peers: allPeers },
    small: { kind: 'fanout', fanouts: [6, 10], files: 1000, rounds: 3, peers: allPeers },
    large: {
      kind: 'fanout',
      fanouts: [6, 10, 10, 10],
      files: 20000,
      rounds: 2,
      peers: allPeers,
      slowPeers: { 'get-folder-size': 1 },
    },
  },
  growthTrees: ['small', 'wide', 'large'],
  copy: { kind: 'fanout', fanouts: [2, 3, 4, 4], files: 2000 },
  parallelRounds: 3,
  speedupRounds: 3,
  overheadCalls: 2000,
  overheadRounds: 2,
  inFlight: { calls: 2000, concurrency: 64, rounds: 2 },
  latency: { bigScans: 2 },
  handleSampling: { deepWalks: 30, wideWalks: 2, scanWalks: 5 },
  cold: {
    trees: {
      wide: { kind: 'fanout', fanouts: [3, 4, 5, 5], files: 5000, rounds: 2, peers: coldWidePeers },
      large: { kind: 'fanout', fanouts: [6, 10, 10, 10], files: 20000, rounds: 1, peers: coldLargePeers },
    },
    curveRounds: 1,
    imageMiB: 512,
    slow: { delayMs: 2, rounds: 1, peers: ['scan', 'gdu', 'floor-workers', 'floor-64'] },
  },
  floorRatio: { trees: ['wide', 'skewed', 'deep', 'large'], systemTree: '/usr/share', rounds: 3, largeRounds: 2 },
  startupRounds: 5,
  commands: { trees: ['large'], systemTree: '/usr/share', rounds: 2, largeRounds: 1, twoCoreTree: 'wide' },
};

function flagSet(argv, env, flag, variable) {
  const value = env[variable] ?? '';
  return argv.includes(flag) || (value !== '' && value !== '0');
}

function loadSettings(argv = process.argv.slice(2), env = process.env) {
  const known = new Set(['--quick', '--record', '--cold']);
  const unknown = argv.filter((argument) => !known.has(argument));
  if (unknown.length > 0) throw new Error(`unknown arguments: ${unknown.join(' ')} (known: ${[...known].join(', ')})`);
  const base = flagSet(argv, env, '--quick', 'DIRTALLY_BENCH_QUICK') ? quickSettings : fullSettings;
  const record = argv.includes('--record');
  if (record && base.mode === 'quick') throw new Error('--record writes the reference results: not with a quick run');
  const resultsDir = record ? path.join(__dirname, 'results') : path.join(__dirname, 'out', base.mode);
  return { ...base, record, coldRun: flagSet(argv, env, '--cold', 'DIRTALLY_BENCH_COLD'), resultsDir };
}

module.exports = { loadSettings };
