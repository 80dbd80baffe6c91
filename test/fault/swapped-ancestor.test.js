'use strict';

// Walks of a tree whose directory `a` another process keeps exchanging, atomically and as fast as
// it can, with `a-link`, a symbolic link to a tree outside whose every file is a huge sparse one.
// Below `a` lie chains deeper than a walk keeps open, so directories are opened both beside an open
// parent and by their path after the parent was read ahead and closed. No walk may ever count a file
// from outside: every call settles with the tree's own total or a traversal failure inside it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { makeTempDir } = require('../js/support/fixture-tree');
const { runChild, assertCleanExit } = require('./support/run-child');

const walks = 300;
const outsideFileSize = 2 ** 40;
const sides = 4;
const chainLength = 12;

// `a` holds a file and `sides` chains of `chainLength` directories with a file at every level;
// returns the sum of the file sizes.
function buildSides(directory, fileSize) {
  fs.mkdirSync(directory);
  let files = 0;
  const writeFile = (file) => {
    fs.writeFileSync(file, '');
    fs.truncateSync(file, fileSize);
    files++;
  };
  writeFile(path.join(directory, 'f'));
  for (let side = 0; side < sides; side++) {
    let level = path.join(directory, `s${side}`);
    for (let depth = 0; depth <= chainLength; depth++) {
      fs.mkdirSync(level);
      writeFile(path.join(level, 'f'));
      level = path.join(level, `c${depth}`);
    }
  }
  return files * fileSize;
}

function startExchanger(t, first, second) {
  const build = makeTempDir(t, 'dirtally-exchanger-');
  const program = path.join(build, 'exchange-names');
  execFileSync('cc', ['-O2', '-o', program, path.join(__dirname, 'support', 'exchange-names.c')]);
  const child = spawn(program, [first, second], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => {
    stdout += chunk;
  });
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const ended = new Promise((resolve) => child.once('close', (status, signal) => resolve({ status, signal })));
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', () => {
      if (stdout.startsWith('ready\n')) resolve();
    });
    ended.then((end) => reject(new Error(`the exchanger ended early: ${JSON.stringify(end)} ${stderr}`)));
  });
  const stop = async () => {
    child.kill('SIGTERM');
    const end = await ended;
    return { ...end, stderr, exchanges: Number(stdout.split('\n')[1]) };
  };
  return { ready, stop };
}

test(`${walks} walks while a directory is exchanged with a link to a tree outside`, async (t) => {
  const root = makeTempDir(t, 'dirtally-fault-');
  const outside = makeTempDir(t, 'dirtally-fault-outside-');
  const total = buildSides(path.join(root, 'a'), 1);
  buildSides(path.join(outside, 'a'), outsideFileSize);
  fs.symlinkSync(path.join(outside, 'a'), path.join(root, 'a-link'));
  const exchanger = startExchanger(t, path.join(root, 'a'), path.join(root, 'a-link'));
  await exchanger.ready;
  let walked;
  try {
    walked = await runChild(
      'walks-under-churn.js',
      {
        root,
        stableTotal: String(total),
        trapSize: String(outsideFileSize),
        targets: [root],
        walks,
        concurrency: 4,
      },
      { timeout: 120_000 },
    );
  } finally {
    const exchanged = await exchanger.stop();
    assert.equal(exchanged.status, 0, exchanged.stderr);
    t.diagnostic(`exchanges made: ${exchanged.exchanges}`);
  }
  const report = assertCleanExit(walked);
  t.diagnostic(
    `outcomes: ${JSON.stringify(report.kinds)}; traversal errors by number: ${JSON.stringify(report.errorNumbers)}`,
  );
  assert.deepEqual(report.unexpected, []);
  assert.equal(report.unexpectedCount, 0);
  assert.equal(
    Object.values(report.kinds).reduce((sum, count) => sum + count, 0),
    walks,
  );
  assert.equal(report.descriptorsAfter, report.descriptorsBefore);
});
