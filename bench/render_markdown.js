'use strict';

// The human-readable report of one run.
const { nsToMs } = require('./statistics');

const ms = (ns) => nsToMs(ns).toFixed(2);
const times = (value) => `${value.toFixed(2)}x`;
const table = (header, rows) =>
  [
    `| ${header.join(' | ')} |`,
    `| ${header.map(() => '---').join(' | ')} |`,
    ...rows.map((row) => `| ${row.map((cell) => String(cell).replace(/\|/g, '\\|')).join(' | ')} |`),
  ].join('\n');

function singleCallSection(single) {
  return single
    .map((tree) => {
      const rows = [];
      for (const row of tree.rows) {
        if (row.unavailable) {
          rows.push([row.label, row.unavailable, '', '', '']);
          continue;
        }
        const check =
          row.check.verdict === 'ok'
            ? `ok (${row.check.note})`
            : `**${row.check.verdict.toUpperCase()}**: ${row.check.note}`;
        rows.push([row.label, ms(row.medianNs), times(row.ratioToDirtally), String(row.total), check]);
        if (row.walkMedianNs !== undefined) {
          rows.push([
            'C floor, walk only (its own clock, second walk in its process)',
            ms(row.walkMedianNs),
            times(row.walkRatioToDirtally),
            '',
            '',
          ]);
        }
      }
      const slow = Object.entries(tree.slowPeers ?? {})
        .map(([peer, rounds]) => `${peer} ${rounds}`)
        .join(', ');
      return [
        `### ${tree.tree}: ${tree.files} files, ${tree.directories} directories below the root; median of ${tree.rounds} rounds${slow ? ` (${slow})` : ''}`,
        '',
        table(['peer', 'median ms', 'time / dirtally', 'total bytes', 'total check'], rows),
      ].join('\n');
    })
    .join('\n\n');
}

function parallelSection(parallel) {
  const rows = parallel.rows.map((row) => [
    String(row.k),
    ms(row.dirtally.medianNs),
    times(row.dirtally.ratioToOne),
    ms(row.floor.medianNs),
    times(row.floor.ratioToOne),
  ]);
  const errors = parallel.errors.length > 0 ? `\n\n**ERRORS**: ${parallel.errors.join('; ')}` : '';
  return (
    [
      `K calls at once, each on its own copy of a ${parallel.copyFiles}-file tree (${parallel.copyDirectories} directories); ` +
        `worker count ${parallel.workerCount}; median of ${parallel.rounds} rounds. The floor column is one floor process walking the K copies on K threads, timed by its own clock (second round of walks).`,
      '',
      table(
        ['K', 'dirtally wall ms', 'dirtally / K=1 (same round)', 'floor wall ms', 'floor / K=1 (same round)'],
        rows,
      ),
    ].join('\n') + errors
  );
}

function overheadSection(overhead) {
  return [
    `${overhead.calls} sequential awaited calls on an empty directory, median of ${overhead.rounds} rounds.`,
    '',
    table(
      ['call', 'calls per second'],
      [
        ['dirtally getFolderSize', overhead.dirtallyCallsPerSecond.toFixed(0)],
        ['fs.promises.readdir', overhead.readdirCallsPerSecond.toFixed(0)],
        ['ratio dirtally / readdir', times(overhead.ratioToReaddir)],
      ],
    ),
  ].join('\n');
}

function speedupSection(speedup) {
  const cell = (entry) => (entry === null ? ['not available', ''] : [ms(entry.medianNs), times(entry.speedup)]);
  const errors = speedup.errors.length > 0 ? `\n\n**ERRORS**: ${speedup.errors.join('; ')}` : '';
  return (
    [
      `One walk of the ${speedup.tree} tree (${speedup.files} files, ${speedup.directories} directories) with N threads; median of ${speedup.rounds} rounds. ` +
        'scanFolder is timed around the await with `threads: N`; the C floor (work stealing, `parallel_floor.c`) by its own clock, second walk in its process. ' +
        'Speed-up: the median of (time with 1 thread) / (time with N) within each round. The reference is a C walker with work stealing on 15 cores.',
      '',
      table(
        ['threads', 'scan ms', 'scan speed-up', 'C floor ms', 'C floor speed-up', 'reference'],
        speedup.rows.map((row) => {
          const reference = speedup.referenceSpeedups.find(([threads]) => threads === row.threads);
          return [String(row.threads), ...cell(row.scan), ...cell(row.floor), reference ? times(reference[1]) : ''];
        }),
      ),
    ].join('\n') + errors
  );
}

function inFlightSection(inFlight) {
  const rate = (value) => (value === null ? 'not available' : value.toFixed(0));
  const ratioToStat = (value) => (value === null ? '' : times(value / inFlight.statCallsPerSecond));
  return [
    `${inFlight.calls} calls on an empty directory, ${inFlight.concurrency} in flight at every moment; median of ${inFlight.rounds} rounds.`,
    '',
    table(
      ['call', 'calls per second', '/ fs.promises.stat'],
      [
        [
          'dirtally getFolderSize',
          rate(inFlight.getFolderSizeCallsPerSecond),
          ratioToStat(inFlight.getFolderSizeCallsPerSecond),
        ],
        [
          'dirtally scanFolder',
          rate(inFlight.scanFolderCallsPerSecond),
          ratioToStat(inFlight.scanFolderCallsPerSecond),
        ],
        ['fs.promises.stat', rate(inFlight.statCallsPerSecond), '1.00x'],
      ],
    ),
  ].join('\n');
}

function latencySection(latency) {
  if (!latency.available) return 'not available: the module has no scanFolder';
  const cells = (entry) =>
    entry.medianNs === null
      ? ['0', '', '', '']
      : [String(entry.calls), ms(entry.medianNs), ms(entry.p90Ns), ms(entry.maxNs)];
  return [
    `Small calls on the ${latency.smallFiles}-file tree, one after another, while a scan with every worker walks the ${latency.bigTree} tree ` +
      `(${latency.bigFiles} files; ${latency.bigScans} such scans, median ${ms(latency.bigScanMedianNs)} ms each), and the same calls on an idle pool.`,
    '',
    table(
      ['call', 'pool', 'calls', 'median ms', 'p90 ms', 'max ms'],
      [
        ['getFolderSize', 'idle', ...cells(latency.idle.getFolderSize)],
        ['getFolderSize', 'during the big scan', ...cells(latency.loaded.getFolderSize)],
        ['scanFolder', 'idle', ...cells(latency.idle.scanFolder)],
        ['scanFolder', 'during the big scan', ...cells(latency.loaded.scanFolder)],
      ],
    ),
  ].join('\n');
}

function coldRowsTable(rows) {
  return table(
    ['peer', 'median ms', 'requests in flight', 'reads', 'time / floor on 64 threads', "gdu's time / this"],
    rows.map((row) =>
      row.unavailable
        ? [row.label, row.unavailable, '', '', '', '']
        : [
            row.label,
            ms(row.medianNs),
            row.inFlight.toFixed(1),
            String(row.reads),
            row.overFloor64 === null ? '' : times(row.overFloor64),
            row.gduOverThis === null ? '' : times(row.gduOverThis),
          ],
    ),
  );
}

function coldSection(cold) {
  if (cold === null) return 'Not run: opt-in with `npm run bench -- --cold` (root: an ext4 image on a loop device).';
  if (!cold.available) return `not available: ${cold.reason}`;
  const errors = cold.errors.length > 0 ? `\n\n**ERRORS**: ${cold.errors.join('; ')}` : '';
  const parts = [
    'Each tree on an ext4 image attached with `losetup --direct-io=on` ' +
      `(direct I/O ${cold.directIo ? 'in effect' : '**not** in effect'}), mounted read-only afresh before every run and unmounted after it. ` +
      "Requests in flight: the growth of the device's weighted time in queue (/sys/block/*/stat, field 11) over the run's time. " +
      'Floors are timed by their own clock, in-process peers around the await, other spawned tools from spawn to exit.',
  ];
  for (const tree of cold.trees) {
    parts.push(
      '',
      `### ${tree.tree}: ${tree.files} files, ${tree.directories} directories; median of ${tree.rounds} rounds`,
      '',
      coldRowsTable(tree.rows),
    );
  }
  if (cold.curve) {
    parts.push(
      '',
      `### Thread curve, ${cold.curve.tree}; median of ${cold.curve.rounds} rounds (cold.svg, in_flight.svg)`,
      '',
      table(
        ['threads', 'scan ms', 'scan in flight', 'floor ms', 'floor in flight'],
        cold.curve.rows.map((row) => [
          String(row.threads),
          row.scan && !row.scan.unavailable ? ms(row.scan.medianNs) : '',
          row.scan && !row.scan.unavailable ? row.scan.inFlight.toFixed(1) : '',
          row.floor ? ms(row.floor.medianNs) : '',
          row.floor ? row.floor.inFlight.toFixed(1) : '',
        ]),
      ),
    );
  }
  parts.push('', '### Slow disk (device-mapper delay)', '');
  if (cold.slow?.available)
    parts.push(`${cold.slow.delayMs} ms a request, ${cold.slow.tree}:`, '', coldRowsTable(cold.slow.rows));
  else parts.push(`not available: ${cold.slow?.reason ?? 'not run'}`);
  return parts.join('\n') + errors;
}

function floorRatioSection(floorRatio) {
  if (!floorRatio?.available) return 'not available: the module has no scanFolder';
  return [
    `One scan with every worker, in process, against parallel_floor.c on ${floorRatio.workerCount} threads (its own clock, second walk in its process), round by round; median of the per-round ratios.`,
    '',
    table(
      ['tree', 'scan ms', 'floor ms', 'scan / floor'],
      floorRatio.rows.map((row) =>
        row.unavailable
          ? [row.tree, row.unavailable, '', '']
          : [row.tree, ms(row.scanMedianNs), ms(row.floorMedianNs), times(row.scanOverFloor)],
      ),
    ),
  ].join('\n');
}

function optionCostSection(optionCost) {
  if (!optionCost?.available) return 'not available: the module has no scanFolder';
  return table(
    ['tree', 'option', 'median ms', 'time / plain scan (same round)'],
    optionCost.rows.map((row) => [row.tree, row.option, ms(row.medianNs), times(row.overPlain)]),
  );
}

function processRowsTable(rows, against) {
  return table(
    ['command', 'median ms', `time / ${against} (same round)`, 'peak RSS MiB'],
    rows.map((row) => [row.label, ms(row.medianNs), times(row.ratioToFirst), (row.maxRssKiB / 1024).toFixed(1)]),
  );
}

function startupSection(startup) {
  return [
    `Whole processes in a clean environment (PATH and HOME only), ${startup.rounds} rounds, every command once a round.`,
    '',
    processRowsTable(startup.rows, '`node -e 0`'),
  ].join('\n');
}

function commandSection(commands) {
  const parts = [
    'Whole processes in a clean environment, every command of a group once a round; ratios to the first of the group.',
  ];
  for (const group of commands.groups)
    parts.push('', `### ${group.tree}, ${group.form}`, '', processRowsTable(group.rows, 'the first'));
  if (commands.skipped.length > 0)
    parts.push('', `Skipped (not in the tree benchmarked): ${commands.skipped.join(', ')}.`);
  return parts.join('\n');
}

function browseSection(browse) {
  if (!browse?.available) return browse?.reason ?? 'Not measured.';
  const rows = browse.rows.map((row) => [
    row.tree,
    String(row.dirtally),
    String(row.gdu),
    String(row.ncdu),
    times(row.gduOverThis),
    times(row.ncduOverThis),
  ]);
  const keys = Object.entries(browse.keys.keyMs).map(([key, value]) => [key, value.toFixed(2)]);
  return [
    `Time from a tmux window's start to its first screen of entries, clean environment, median of ${browse.rounds} ` +
      `rounds, the three programs interleaved; load average ${browse.load.map((value) => value.toFixed(1)).join(' to ')}.`,
    '',
    table(['tree', 'dirtally -i ms', 'gdu ms', 'ncdu ms', 'gdu / dirtally', 'ncdu / dirtally'], rows),
    '',
    `Keys on a directory of ${browse.keys.entries} entries (in process, the browser's own state and screen): ` +
      `its scan ${browse.keys.scanMs} ms, reading its entries when it is opened ${browse.keys.openMs} ms.`,
    '',
    table(['key', 'ms'], keys),
    ...exportAndPage(browse),
  ].join('\n');
}

// The export beside `ncdu -o` and the page of the same tree, when measured.
function exportAndPage({ export: exported, page }) {
  if (!exported) return [];
  const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);
  const lines = [
    '',
    `Export of the ${exported.tree} tree (median of the rounds, interleaved, through the timer):`,
    '',
    table(
      ['program', 'ms', 'peak RSS MiB', 'file MiB'],
      [
        ['dirtally -o', String(exported.dirtallyMs), String(exported.dirtallyPeakRssMiB), mib(exported.dirtallyBytes)],
        ['ncdu -o', String(exported.ncduMs), String(exported.ncduPeakRssMiB), mib(exported.ncduBytes)],
      ],
    ),
    '',
    `ncdu / dirtally: ${times(exported.ncduOverThis)}.`,
  ];
  if (page?.error) lines.push('', `The page: not measured (${page.error}).`);
  else if (page) {
    lines.push(
      '',
      `The --html page of the ${page.tree} tree: written in ${page.writeMs} ms, ${mib(page.bytes)} MiB, ` +
        `loaded in headless chromium in ${page.loadMs} ms (median).`,
    );
  }
  return lines;
}

function memorySection(memory) {
  return [
    'Peak RSS growth of one call, in a fresh process each time: VmHWM during the call minus VmRSS before it, ' +
      'after resetting the peak mark through /proc/self/clear_refs.',
    '',
    table(
      ['tree', 'peer', 'median KiB', 'max KiB', 'runs', 'RSS before KiB'],
      memory.map((row) =>
        row.unavailable
          ? [row.tree, row.peer, row.unavailable, '', '', '']
          : [
              row.tree,
              row.peer,
              String(row.medianGrowthKiB),
              String(row.maxGrowthKiB),
              String(row.repeats),
              String(row.baselineKiB),
            ],
      ),
    ),
  ].join('\n');
}

function handleSection(handles) {
  return [
    'A sampler thread lists /proc/self/fd and reads every link without pause while walks run one after another; ' +
      'directory handles are the descriptors whose target lies in the walked tree.',
    '',
    table(
      ['tree', 'call', 'walks', 'samples', 'most directory handles seen', 'most extra descriptors seen'],
      handles.map((row) =>
        row.unavailable
          ? [row.tree, row.caller, String(row.walks), row.unavailable, '', '']
          : [
              row.tree,
              row.caller,
              String(row.walks),
              String(row.samples),
              String(row.maxDirectoryHandles),
              String(row.maxExtraDescriptors),
            ],
      ),
    ),
  ].join('\n');
}

function targetSection(targets) {
  return table(
    ['target', 'measured', 'goal', 'result'],
    targets.map((target) => [
      target.target,
      target.value === null ? '' : `${target.value.toFixed(2)}${target.unit}`,
      `${target.limit}${target.unit}`,
      target.value === null ? target.missing : target.met ? 'met' : '**not met**',
    ]),
  );
}

function renderMarkdown(results) {
  const { machine } = results;
  return [
    `# dirtally benchmark (${results.mode} run)`,
    '',
    `- date: ${results.date}`,
    `- machine: ${machine.cores} cores available (${machine.cpuModel}), ${machine.memoryGiB} GiB, Linux ${machine.kernel}`,
    `- Node.js ${machine.node}; add-on worker count ${machine.workerCount}`,
    `- trees in ${machine.scratchFileSystem}, warm cache (one untimed pass first); files are sparse (st_size set with ftruncate)`,
    `- run took ${results.durationSeconds.toFixed(0)} s; 1-minute load average ${results.loadAverage.atStart.toFixed(2)} at the start, ` +
      `${results.loadAverage.atEnd.toFixed(2)} at the end (the run itself adds about 1)`,
    '',
    '## Targets',
    '',
    `Goals of one walk by many workers are set for 15 cores and scale, on ${machine.workerCount} workers, with a reference C walker's speed-up (see targets.js).`,
    '',
    targetSection(results.targets),
    '',
    '## One call on each tree',
    '',
    'In-process peers are timed with process.hrtime.bigint() around the await (get-folder-size in a Node.js process of its own, ' +
      "so that its heap does not slow the others' spawns); spawned tools as whole processes, from spawn to exit, by a small C timer " +
      `(\`true\` takes ${ms(results.spawnCost.timedNs)} ms that way, and ${ms(results.spawnCost.fromNodeNs)} ms when Node.js spawns it, ` +
      'as fast-folder-size does). "time / dirtally" is the median of the ratios within each round; above 1 means dirtally is faster.',
    '',
    singleCallSection(results.single),
    '',
    '## Speed-up of one walk with threads',
    '',
    speedupSection(results.speedup),
    '',
    '## Cold cache',
    '',
    coldSection(results.cold),
    '',
    '## Warm scans against the floor',
    '',
    floorRatioSection(results.floorRatio),
    '',
    '## What the scan options cost',
    '',
    optionCostSection(results.optionCost),
    '',
    '## Start-up',
    '',
    startupSection(results.startup),
    '',
    '## The commands against du',
    '',
    commandSection(results.commands),
    '',
    '## The browser against gdu and ncdu',
    '',
    browseSection(results.browse),
    '',
    '## Many calls in flight',
    '',
    inFlightSection(results.inFlight),
    '',
    '## Small calls during a full-width scan',
    '',
    latencySection(results.latency),
    '',
    '## Parallel calls',
    '',
    parallelSection(results.parallel),
    '',
    '## Per-call overhead, one call at a time',
    '',
    overheadSection(results.overhead),
    '',
    '## Memory',
    '',
    memorySection(results.memory),
    '',
    '## Directory handles',
    '',
    handleSection(results.handles),
    '',
  ].join('\n');
}

module.exports = { renderMarkdown };
