'use strict';

// `npm run bench`: builds the trees in a temporary directory, measures the add-on against its peers
// and writes latest.{md,json}, scaling.svg, growth.svg and speedup.svg to bench/out/ (not tracked),
// or with --record to bench/results/, the committed reference. Nothing here fails on a missed
// goal: goals are reported as met or not met. It fails only when a measurement cannot be made or
// a total that must match does not.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { loadSettings } = require('./config');
const { ensureGdu } = require('./gdu_setup');
const { createScratchDir } = require('./scratch_dir');
const { buildTrees } = require('./build_in_workers');
const { buildHelpers } = require('./build_helpers');
const { loadSubject, loadScanFolder, loadCreateSeenSet, subjectModulePath } = require('./load_subject');
const { createPeers } = require('./peers');
const { benchSingleCalls } = require('./single_call_bench');
const { measureSpawnCost } = require('./spawn_cost');
const { nsToMs } = require('./statistics');
const { benchParallelCalls, parallelismLevels } = require('./parallel_bench');
const { benchSpeedup } = require('./speedup_bench');
const { benchCallOverhead } = require('./overhead_bench');
const { benchInFlight } = require('./in_flight_bench');
const { benchLatency } = require('./latency_bench');
const { benchCold } = require('./cold_bench');
const { benchMemory } = require('./memory_bench');
const { benchHandles } = require('./handle_bench');
const { benchFloorRatio } = require('./floor_ratio_bench');
const { benchOptionCost } = require('./option_cost_bench');
const { benchStartup } = require('./startup_bench');
const { benchCommands } = require('./command_bench');
const { benchBrowse } = require('./browse_figures');
const { renderColdSvg } = require('./render_cold_svg');
const { evaluateTargets } = require('./targets');
const { expectedWorkerCount } = require('./worker_count');
const { machineInfo } = require('./machine_info');
const { renderMarkdown } = require('./render_markdown');
const { renderScalingSvg } = require('./render_scaling_svg');
const { renderGrowthSvg } = require('./render_growth_svg');
const { renderSpeedupSvg } = require('./render_speedup_svg');

const log = (line) => process.stdout.write(`${line}\n`);

// Every tree at once, the largest first (it sets how long building takes).
async function buildAllTrees(scratch, settings, copyCount) {
  const started = Date.now();
  const named = Object.entries(settings.trees).map(([name, shape]) => ({
    name,
    root: path.join(scratch, name),
    shape,
  }));
  named.push({ name: 'empty', root: path.join(scratch, 'empty'), shape: { kind: 'flat', entries: 0 } });
  fs.mkdirSync(path.join(scratch, 'copies'));
  for (let index = 0; index < copyCount; index += 1) {
    named.push({
      name: `copy${index}`,
      root: path.join(scratch, 'copies', String(index)),
      shape: settings.copy,
      copy: true,
    });
  }
  const size = (job) => job.shape.files ?? job.shape.entries ?? 0;
  const order = named.map((job, index) => index).sort((a, b) => size(named[b]) - size(named[a]));
  const built = await buildTrees(
    order.map((index) => named[index]),
    os.availableParallelism(),
  );
  const trees = {};
  const copies = [];
  order.forEach((jobIndex, position) => {
    const job = named[jobIndex];
    const tree = { name: job.name, ...built[position] };
    if (job.copy) copies[Number(job.name.slice(4))] = tree;
    else trees[job.name] = tree;
  });
  for (const name of Object.keys(settings.trees)) log(`  built ${name} (${trees[name].buildSeconds.toFixed(1)} s)`);
  log(
    `  built everything, ${copyCount} copies of the ${settings.copy.files}-file tree included, in ${((Date.now() - started) / 1000).toFixed(1)} s`,
  );
  return { trees, copies };
}

const toJson = (value) => JSON.stringify(value, (key, item) => (typeof item === 'bigint' ? item.toString() : item), 2);

function writeResults(settings, results) {
  fs.mkdirSync(settings.resultsDir, { recursive: true });
  const machine = `${results.machine.cores} cores, ${results.machine.node}, ${results.date}`;
  const write = (name, text) => fs.writeFileSync(path.join(settings.resultsDir, name), text);
  write('latest.md', renderMarkdown(results));
  write('latest.json', `${toJson(results)}\n`);
  write('scaling.svg', renderScalingSvg(results.parallel, `${results.parallel.copyFiles} files a copy; ${machine}`));
  write(
    'growth.svg',
    renderGrowthSvg(results.single, settings.growthTrees, `median of each tree's rounds, warm cache; ${machine}`),
  );
  write(
    'speedup.svg',
    renderSpeedupSvg(
      results.speedup,
      `${results.speedup.files} files, warm cache; worker count ${results.machine.workerCount}; ${machine}`,
    ),
  );
  if (results.cold?.available && results.cold.curve) {
    const coldCaption = `fresh mount each run, median of ${results.cold.curve.rounds} rounds; ${machine}`;
    write('cold.svg', renderColdSvg(results.cold.curve, 'time', coldCaption));
    write('in_flight.svg', renderColdSvg(results.cold.curve, 'inFlight', coldCaption));
  }
  log(`results in ${settings.resultsDir}`);
}

function collectErrors(results) {
  const errors = [
    ...results.parallel.errors,
    ...results.speedup.errors,
    ...(results.cold?.errors ?? []),
    ...(results.floorRatio?.errors ?? []),
    ...(results.optionCost?.errors ?? []),
    ...(results.startup?.errors ?? []),
    ...(results.commands?.errors ?? []),
  ];
  for (const tree of results.single) {
    for (const row of tree.rows) {
      if (!row.unavailable && row.check.verdict === 'error')
        errors.push(`${tree.tree}: ${row.peer} total ${row.total}: ${row.check.note}`);
    }
  }
  return errors;
}

async function main() {
  const startedAt = Date.now();
  // Other work on the machine skews every figure, the parallel ones most: the report shows it.
  const loadAtStart = os.loadavg()[0];
  const settings = loadSettings();
  const getFolderSize = loadSubject();
  const scanFolder = loadScanFolder();
  const workerCount = expectedWorkerCount();
  const copyCount = Math.max(...parallelismLevels(workerCount));
  const gdu = ensureGdu(log);
  log(
    `dirtally bench, ${settings.mode} run, module ${subjectModulePath()}, worker count ${workerCount}, ` +
      `scanFolder ${scanFolder === null ? 'not available' : 'available'}, gdu ${gdu}`,
  );
  const scratch = createScratchDir();
  try {
    log('building trees');
    const { floorBinary, parallelFloorBinary, timerBinary } = buildHelpers(scratch.dir);
    const { trees, copies } = await buildAllTrees(scratch.dir, settings, copyCount);
    // Idle pages do not stay cached here for long: every measurement is preceded by a walk of
    // its tree (the parallel floor, the quickest) when it does not warm the tree itself.
    const warm = async (tree) => {
      execFileSync(parallelFloorBinary, [tree.root], { stdio: 'ignore' });
    };

    const spawnCost = await measureSpawnCost(timerBinary);
    log(
      `spawning \`true\` takes ${nsToMs(spawnCost.timedNs).toFixed(2)} ms, ${nsToMs(spawnCost.fromNodeNs).toFixed(2)} ms from Node.js`,
    );
    const single = [];
    const { peers, close } = await createPeers({
      getFolderSize,
      scanFolder,
      modulePath: subjectModulePath(),
      floorBinary,
      parallelFloorBinary,
      timerBinary,
      workerCount,
    });
    try {
      for (const name of Object.keys(settings.trees)) {
        log(`one call on ${name}`);
        single.push(await benchSingleCalls(peers, trees[name], settings.trees[name], log));
      }
    } finally {
      close();
    }
    log('speed-up of one walk with threads');
    const speedup = await benchSpeedup({
      scanFolder,
      parallelFloorBinary,
      tree: trees.wide,
      workerCount,
      rounds: settings.speedupRounds,
      warm,
      log,
    });
    log('parallel calls');
    const parallel = await benchParallelCalls({
      getFolderSize,
      floorBinary,
      copies,
      workerCount,
      rounds: settings.parallelRounds,
      log,
    });
    log('per-call overhead');
    const overhead = await benchCallOverhead({
      getFolderSize,
      scanFolder,
      emptyDir: trees.empty.root,
      calls: settings.overheadCalls,
      rounds: settings.overheadRounds,
      log,
    });
    log('calls in flight');
    const inFlight = await benchInFlight({
      getFolderSize,
      scanFolder,
      emptyDir: trees.empty.root,
      ...settings.inFlight,
      log,
    });
    log('small calls during a full-width scan');
    const latency = await benchLatency({
      getFolderSize,
      scanFolder,
      bigTree: trees.large,
      smallTree: trees.tiny,
      bigScans: settings.latency.bigScans,
      warm,
      log,
    });
    log('memory');
    const noScan =
      scanFolder === null ? new Map([['dirtally-scan', 'not available: the module has no scanFolder']]) : new Map();
    const memory = await benchMemory({
      trees: [trees.huge, trees.deep],
      peers: ['dirtally', 'dirtally-scan', 'get-folder-size'],
      warmDir: trees.tiny.root,
      repeats: 3,
      warm,
      unavailable: noScan,
      log,
    });
    log('directory handles');
    const scanCase = (tree, walks) => ({
      tree,
      walks,
      caller: 'scanFolder',
      call: (dir) => scanFolder(dir),
      unavailable: scanFolder === null ? 'not available: the module has no scanFolder' : undefined,
    });
    const handles = await benchHandles({
      cases: [
        { tree: trees.deep, walks: settings.handleSampling.deepWalks, caller: 'getFolderSize', call: getFolderSize },
        { tree: trees.wide, walks: settings.handleSampling.wideWalks, caller: 'getFolderSize', call: getFolderSize },
        scanCase(trees.deep, settings.handleSampling.scanWalks),
        scanCase(trees.wide, settings.handleSampling.scanWalks),
        scanCase(trees.skewed, settings.handleSampling.scanWalks),
        scanCase(trees.binary, settings.handleSampling.scanWalks),
      ],
      warm,
      log,
    });
    const systemTree = (root) => ({ name: root, root });
    log('warm scans against the floor');
    const floorRatio = await benchFloorRatio({
      scanFolder,
      parallelFloorBinary,
      trees: [
        ...settings.floorRatio.trees.map((name) =>
          name === 'large' ? { ...trees[name], floorRounds: settings.floorRatio.largeRounds } : trees[name],
        ),
        systemTree(settings.floorRatio.systemTree),
      ],
      workerCount,
      rounds: settings.floorRatio.rounds,
      warm,
      log,
    });
    log('what the scan options cost');
    const optionCost = await benchOptionCost({
      scanFolder,
      createSeenSet: loadCreateSeenSet(),
      trees: [trees.wide, { ...trees.large, optionRounds: settings.floorRatio.largeRounds }],
      rounds: settings.floorRatio.rounds,
      warm,
      log,
    });
    log('start-up (whole processes, clean environment)');
    const startup = await benchStartup({
      timerBinary,
      modulePath: subjectModulePath(),
      emptyDir: trees.empty.root,
      rounds: settings.startupRounds,
      log,
    });
    log('the commands against du (whole processes, peak RSS)');
    const commands = await benchCommands({
      timerBinary,
      modulePath: subjectModulePath(),
      trees: [
        systemTree(settings.commands.systemTree),
        ...settings.commands.trees.map((name) => ({ ...trees[name], commandRounds: settings.commands.largeRounds })),
      ],
      twoCoreTree: trees[settings.commands.twoCoreTree],
      emptyDir: trees.empty.root,
      rounds: settings.commands.rounds,
      warm: (tree) => (tree.root.startsWith(scratch.dir) ? warm(tree) : undefined),
      log,
    });
    log('the browser against gdu and ncdu (first screens through tmux)');
    const browse = await benchBrowse({
      trees: [systemTree(settings.commands.systemTree), { name: 'large', root: trees.large.root }],
      flatEntries: settings.mode === 'quick' ? 20000 : 1000000,
      scratchDir: scratch.dir,
      rounds: settings.commands.largeRounds,
      timerBinary,
      log,
    });
    let cold = null;
    if (settings.coldRun) {
      log('cold cache');
      cold = await benchCold({
        scratchDir: scratch.dir,
        cold: settings.cold,
        getFolderSize,
        scanFolder,
        floorBinary,
        parallelFloorBinary,
        timerBinary,
        modulePath: subjectModulePath(),
        workerCount,
        log,
      });
    }

    const results = {
      mode: settings.mode,
      date: new Date().toISOString(),
      machine: { ...machineInfo(scratch.dir, workerCount), gdu, scanFolder: scanFolder !== null },
      spawnCost,
      loadAverage: { atStart: loadAtStart, atEnd: os.loadavg()[0] },
      single,
      speedup,
      parallel,
      overhead,
      inFlight,
      latency,
      cold,
      memory,
      handles,
      floorRatio,
      optionCost,
      startup,
      commands,
      browse,
    };
    results.targets = evaluateTargets(results);
    results.durationSeconds = (Date.now() - startedAt) / 1000;
    writeResults(settings, results);
    for (const target of results.targets) {
      const verdict = target.value === null ? 'n/a    ' : target.met ? 'met    ' : 'NOT MET';
      log(
        `${verdict}  ${target.target}: ${target.value === null ? target.missing : `${target.value.toFixed(2)}${target.unit}`} (goal ${target.limit}${target.unit})`,
      );
    }
    const errors = collectErrors(results);
    if (errors.length > 0) {
      for (const error of errors) log(`ERROR ${error}`);
      process.exitCode = 1;
    }
  } finally {
    const removing = Date.now();
    scratch.remove();
    log(`removed the trees in ${((Date.now() - removing) / 1000).toFixed(1)} s`);
  }
}

main().catch((error) => {
  process.stderr.write(`bench failed: ${error.stack ?? error}\n`);
  process.exitCode = 1;
});
