'use strict';

// Figures of the browser, the export and the page, beside gdu and ncdu:
//   node bench/browse_figures.js TREE FLAT [USR]      (or --keys FLAT: the key latency alone)
// TREE: a tree of many files (the 1M-file tree); FLAT: one directory of many entries; USR: a
// system tree (default /usr). Time to a browsable screen is measured through tmux for each
// program, from the start of its window until its first screen of entries shows ("Total disk
// usage" on the status line, which all three draw then); key latency in-process, on the
// browser's own state and screen, for the directory FLAT; export time and size beside
// `ncdu -o`; the page's size and its load time in headless chromium. Prints one JSON object.
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const COMMAND = path.join(__dirname, '..', 'bin', 'dirtally.js');
const RUNS = Number(process.env.BROWSE_FIGURE_RUNS || 3);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function sleepUntil(test, limitMs) {
  const started = process.hrtime.bigint();
  for (;;) {
    if (test()) return Number(process.hrtime.bigint() - started) / 1e6;
    if (Number(process.hrtime.bigint() - started) / 1e6 > limitMs) throw new Error('timed out');
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 5);
  }
}

let serial = 0;

// The environment of a program timed in its tmux pane: clean (bench/clean_env.js), with the
// terminal type tmux gives the pane.
function paneCommand(commandLine) {
  const { cleanEnv } = require('./clean_env');
  const assignments = Object.entries(cleanEnv({ TERM: 'tmux-256color' }))
    .map(([name, value]) => `${name}='${value.replace(/'/g, `'\\''`)}'`)
    .join(' ');
  return `env -i ${assignments} ${commandLine}`;
}

function timeToScreen(commandLine) {
  serial += 1;
  const socket = path.join(os.tmpdir(), `dirtally-figures-${process.pid}-${serial}`);
  const tmux = (...args) => execFileSync('tmux', ['-S', socket, ...args], { encoding: 'utf8' });
  const started = process.hrtime.bigint();
  tmux('-f', '/dev/null', 'new-session', '-d', '-s', 'f', '-x', '120', '-y', '40', paneCommand(commandLine));
  try {
    sleepUntil(() => /Total disk usage/.test(tmux('capture-pane', '-p', '-t', 'f')), 600_000);
    return Number(process.hrtime.bigint() - started) / 1e6;
  } finally {
    tmux('kill-server');
    fs.rmSync(socket, { force: true });
  }
}

// The three programs' times to a first screen of `tree`, interleaved round by round, so that a
// change of load falls on all of them alike; medians, and the peers' ratios to ours.
function screens(tree, rounds = RUNS) {
  const programs = {
    dirtally: `${process.execPath} ${COMMAND} -i ${tree}`,
    gdu: `gdu --no-mouse ${tree}`,
    ncdu: `ncdu -2 ${tree}`,
  };
  const times = { dirtally: [], gdu: [], ncdu: [] };
  for (let round = 0; round < rounds; round++) {
    for (const [name, line] of Object.entries(programs)) times[name].push(timeToScreen(line));
  }
  const out = {};
  for (const [name, values] of Object.entries(times)) out[name] = Math.round(median(values));
  out.gduOverThis = median(times.gdu) / median(times.dirtally);
  out.ncduOverThis = median(times.ncdu) / median(times.dirtally);
  return out;
}

async function keyLatency(flat) {
  const { scanNativeTree } = require('../bin/browse/native-tree.js');
  const { Browser } = require('../bin/browse/browser.js');
  const started = process.hrtime.bigint();
  const { tree, identity } = await scanNativeTree(Buffer.from(path.resolve(flat)), {});
  const scanMs = Number(process.hrtime.bigint() - started) / 1e6;
  let written = 0;
  const terminal = {
    rows: 40,
    columns: 120,
    input: { on() {}, removeListener() {} },
    output: { on() {}, removeListener() {} },
    write: (text) => {
      written += text.length;
    },
  };
  const browser = new Browser(terminal, { title: 'figures' });
  // Opening the directory (Enter on it, or the first screen): its entries read, ordered, drawn.
  const opening = process.hrtime.bigint();
  browser.browse(tree, identity);
  const openMs = Number((Number(process.hrtime.bigint() - opening) / 1e6).toFixed(2));
  const entries = tree.childCount ?? tree.children.length;
  // Each key's time to its screen; an order still being made shows as pending, and the time
  // until it comes is given beside.
  const keys = [
    ['first draw', null],
    ['j (down)', 'j'],
    ['End', '\x1b[F'],
    ['PgUp', '\x1b[5~'],
    ['n (sort by name)', 'n'],
    ['n (reverse)', 'n'],
    ['s (by size)', 's'],
    ['C (by items)', 'C'],
    ['a (apparent)', 'a'],
    ['k (up)', 'k'],
  ];
  const out = { entries, scanMs: Math.round(scanMs), openMs, keyMs: {}, orderReadyMs: {} };
  for (const [label, key] of keys) {
    const at = process.hrtime.bigint();
    if (key === null) browser.draw();
    else browser.handleInput(key);
    out.keyMs[label] = Number((Number(process.hrtime.bigint() - at) / 1e6).toFixed(2));
    if (browser.shown().pending) {
      await new Promise((resolve) => {
        const wait = () => (browser.shown().pending ? setTimeout(wait, 1) : resolve());
        wait();
      });
      out.orderReadyMs[label] = Math.round(Number(process.hrtime.bigint() - at) / 1e6);
    }
  }
  browser.quit();
  out.bytesWritten = written;
  return out;
}

function timed(file, args) {
  const started = process.hrtime.bigint();
  const { cleanEnv } = require('./clean_env');
  const result = spawnSync(file, args, { stdio: ['ignore', 'ignore', 'pipe'], env: cleanEnv() });
  if (result.status !== 0) throw new Error(`${file} ${args.join(' ')}: ${result.stderr}`);
  return Math.round(Number(process.hrtime.bigint() - started) / 1e6);
}

// `dirtally -o` and `ncdu -o` of one tree, interleaved round by round through the timer
// (time_process.c: wall time and peak RSS, clean environment); medians, ncdu's time over ours,
// and the two files' sizes.
async function exports(tree, timerBinary, rounds = RUNS) {
  const { timeCommands } = require('./process_rounds');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-figures-'));
  const ours = path.join(dir, 'ours.json');
  const theirs = path.join(dir, 'ncdu.json');
  try {
    const { rows } = await timeCommands({
      timerBinary,
      rounds,
      warmups: 0,
      commands: [
        { name: 'dirtally', label: 'dirtally -o', argv: [process.execPath, COMMAND, '-o', ours, tree] },
        { name: 'ncdu', label: 'ncdu -o', argv: ['ncdu', '-0', '-o', theirs, tree] },
      ],
    });
    const [mine, ncdu] = rows;
    return {
      dirtallyMs: Math.round(Number(mine.medianNs) / 1e6),
      ncduMs: Math.round(Number(ncdu.medianNs) / 1e6),
      ncduOverThis: ncdu.ratioToFirst,
      dirtallyPeakRssMiB: Math.round(mine.maxRssKiB / 1024),
      ncduPeakRssMiB: Math.round(ncdu.maxRssKiB / 1024),
      dirtallyBytes: fs.statSync(ours).size,
      ncduBytes: fs.statSync(theirs).size,
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function page(tree, rounds = RUNS) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-figures-'));
  const file = path.join(dir, 'page.html');
  const writeMs = timed(process.execPath, [COMMAND, '--html', file, tree]);
  const { chromium } = require('playwright-core');
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const browser = await chromium.launch({ executablePath, args: process.getuid() === 0 ? ['--no-sandbox'] : [] });
  const loads = [];
  for (let i = 0; i < rounds; i++) {
    const tab = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    const started = process.hrtime.bigint();
    await tab.goto(`file://${file}`);
    await tab.waitForSelector('#map > .box');
    loads.push(Number(process.hrtime.bigint() - started) / 1e6);
    await tab.close();
  }
  await browser.close();
  const bytes = fs.statSync(file).size;
  fs.rmSync(dir, { recursive: true, force: true });
  return { writeMs, bytes, loadMs: Math.round(median(loads)) };
}

function missingTool() {
  for (const tool of ['tmux', 'gdu', 'ncdu']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) return tool;
  }
  return undefined;
}

/**
 * The browser's figures for npm run bench: time to a first screen on each of `trees` beside gdu
 * and ncdu (through tmux), the key latency on a directory of `flatEntries` entries built in
 * `scratchDir`, measured in a child process of its own, and, on the last of `trees`, the export
 * beside `ncdu -o` and the page's size and load time in headless chromium.
 * @param {{ trees: { name: string, root: string }[], flatEntries: number, scratchDir: string, rounds: number,
 *   timerBinary: string, log: (line: string) => void }} options
 */
async function benchBrowse({ trees, flatEntries, scratchDir, rounds, timerBinary, log }) {
  const missing = missingTool();
  if (missing !== undefined) return { available: false, reason: `skipped: ${missing} is not installed` };
  const load = [os.loadavg()[0]];
  const rows = [];
  for (const tree of trees) {
    log(`  first screen of ${tree.name}`);
    rows.push({ tree: tree.name, ...screens(tree.root, rounds) });
  }
  const flat = path.join(scratchDir, 'browse-flat');
  log(`  a directory of ${flatEntries} entries`);
  require('./build_tree').buildTree(flat, { kind: 'flat', entries: flatEntries });
  const { cleanEnv } = require('./clean_env');
  const keys = JSON.parse(
    execFileSync(process.execPath, [__filename, '--keys', flat], { encoding: 'utf8', env: cleanEnv() }),
  );
  fs.rmSync(flat, { recursive: true, force: true });
  const large = trees[trees.length - 1];
  log(`  the export of ${large.name} beside ncdu -o`);
  const exported = { tree: large.name, ...(await exports(large.root, timerBinary, rounds)) };
  log(`  the page of ${large.name} in headless chromium`);
  let shownPage;
  try {
    shownPage = { tree: large.name, ...(await page(large.root, rounds)) };
  } catch (error) {
    shownPage = { tree: large.name, error: error.message };
  }
  load.push(os.loadavg()[0]);
  const slowestKeyMs = Math.max(...Object.values(keys.keyMs));
  return { available: true, rounds, load, rows, keys: { ...keys, slowestKeyMs }, export: exported, page: shownPage };
}

async function main() {
  if (process.argv[2] === '--keys') {
    process.stdout.write(`${JSON.stringify(await keyLatency(process.argv[3]), null, 2)}\n`);
    return;
  }
  const [tree, flat, usr = '/usr'] = process.argv.slice(2);
  const helpers = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-figures-'));
  const { timerBinary } = require('./build_helpers').buildHelpers(helpers);
  const figures = {
    runs: RUNS,
    cores: os.cpus().length,
    load: os.loadavg().map((value) => Number(value.toFixed(1))),
    screenMs: { usr: screens(usr), tree: screens(tree) },
    keyLatencyMs: await keyLatency(flat),
    export: await exports(tree, timerBinary),
    page: await page(tree),
  };
  fs.rmSync(helpers, { recursive: true, force: true });
  process.stdout.write(`${JSON.stringify(figures, null, 2)}\n`);
}

if (require.main === module) {
  main().catch((error) => {
    process.stderr.write(`${error.stack}\n`);
    process.exitCode = 1;
  });
}

module.exports = { benchBrowse };
