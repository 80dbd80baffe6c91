'use strict';

// The command: read the arguments, measure each FILE in turn (each walk uses the worker
// threads together; taking the FILEs in order is what gives the first of them the count of
// what several reach), write each FILE's lines as soon as it is measured. Returns the exit
// status instead of exiting, so that Node.js itself flushes what is pending.
const { parseCommandLine, checkedPattern, USAGE, UsageError } = require('./command-line.js');
const { openFileList, fileListItems } = require('./file-list.js');
const { loadEngine, Measurer } = require('./measure.js');
const { ProgressLine } = require('./progress.js');
const { entryTree, formatLines, formatTotalLine, formatFailure, jsonObject } = require('./report.js');
const { formatSize } = require('./size-text.js');
const { quoteFileName } = require('./shell-quote.js');
const { systemErrorText } = require('./system-error-text.js');
const { renderTree } = require('./tree.js');
const fs = require('node:fs');

const EXIT_OK = 0;
const EXIT_FAILED = 1;
const EXIT_USAGE = 2;

/**
 * @typedef {{ write(data: string | Buffer): unknown, isTTY?: boolean, columns?: number, rows?: number }} Output
 * @param {string[]} args the arguments after the program name
 * @param {{ stdout: Output, stderr: Output, stdin: NodeJS.ReadableStream, env: Record<string, string | undefined> }} io
 * @returns {Promise<number>} the exit status
 */
async function run(args, io) {
  let settings;
  try {
    settings = parseCommandLine(args);
    if (settings.action === 'measure') settings.excludes.push(...readExcludeFiles(settings.excludeFiles));
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    io.stderr.write(`dirtally: ${error.message}\nTry 'dirtally --help' for more information.\n`);
    return EXIT_USAGE;
  }
  if (settings.action === 'help') {
    io.stdout.write(USAGE);
    return EXIT_OK;
  }
  if (settings.action === 'version') {
    io.stdout.write(`dirtally ${require('../../package.json').version}\n`);
    return EXIT_OK;
  }
  for (const warning of settings.warnings) io.stderr.write(`dirtally: ${warning}\n`);
  if (
    settings.browse ||
    settings.exportTo !== undefined ||
    settings.htmlTo !== undefined ||
    settings.loadFrom !== undefined
  ) {
    return require('../browse/main.js').runBrowse(settings, io);
  }

  let items;
  if (settings.files0From === undefined) {
    items = settings.operands.map((name) => ({ name }));
  } else {
    try {
      items = fileListItems(await openFileList(settings.files0From, io.stdin), settings.files0From);
    } catch (error) {
      const list = quoteFileName(settings.files0From);
      io.stderr.write(
        Buffer.concat([
          Buffer.from('dirtally: cannot open '),
          list,
          Buffer.from(` for reading: ${systemErrorText(error)}\n`),
        ]),
      );
      return EXIT_FAILED;
    }
  }

  let engine;
  try {
    engine = loadEngine();
  } catch (error) {
    io.stderr.write(`${error.message}\n`);
    return EXIT_FAILED;
  }
  return measureAll(engine, settings, items, io);
}

async function measureAll(engine, settings, items, io) {
  const progress = settings.progress && io.stderr.isTTY ? new ProgressLine(io.stderr) : undefined;
  // A list may name any number of FILEs; only FILEs given alone need no shared set.
  const operandCount = settings.files0From === undefined ? items.length : Infinity;
  const measurer = new Measurer(
    engine,
    settings,
    operandCount,
    progress &&
      (({ apparentBytes, diskBytes, files, directories }) =>
        progress.update({ bytes: settings.apparent ? apparentBytes : diskBytes, files, directories })),
  );
  const view = makeView(settings, io);
  let status = EXIT_OK;
  let total = 0n;

  try {
    for await (const item of items) {
      if (item.problem !== undefined) {
        progress?.clear();
        io.stderr.write(`dirtally: ${item.problem}\n`);
        status = EXIT_FAILED;
        if (item.fatal || settings.strict) break;
        continue;
      }
      const operand = item.name;
      const outcome = await measurer.measure(operand);
      progress?.finishOne(countsOf(outcome));
      progress?.clear();

      if (outcome.kind === 'failed') {
        io.stderr.write(formatFailure(outcome.error, operand));
        status = EXIT_FAILED;
        view.add(outcome, operand, null);
        if (settings.strict) break;
        continue;
      }
      for (const error of outcome.errors ?? []) {
        io.stderr.write(formatFailure(error, operand));
        status = EXIT_FAILED;
      }
      if (outcome.kind === 'counted-before') {
        view.add(outcome, operand, null);
        continue;
      }
      const entry = entryTree(outcome.scan, operand, settings.apparent);
      total += entry.size;
      view.add(outcome, operand, entry);
    }
    if (settings.total && !(settings.strict && status !== EXIT_OK)) {
      io.stdout.write(formatTotalLine(total, settings));
    }
    view.end();
  } finally {
    progress?.stop();
  }
  return status;
}

/** How measured FILEs are written: du's lines, the --tree picture, or the --json array. */
function makeView(settings, io) {
  if (settings.view === 'json') {
    let count = 0;
    return {
      add(outcome, operand) {
        io.stdout.write(`${count === 0 ? '[\n' : ',\n'}${JSON.stringify(jsonObject(outcome, operand))}`);
        count += 1;
      },
      end() {
        io.stdout.write(count === 0 ? '[]\n' : '\n]\n');
      },
    };
  }
  if (settings.view === 'tree') {
    const colour = settings.color === 'always' || (settings.color === 'auto' && wantsColour(io));
    const top = settings.top ?? (io.stdout.isTTY && io.stdout.rows ? Math.max(io.stdout.rows - 1, 2) : Infinity);
    const columns = io.stdout.isTTY && io.stdout.columns ? io.stdout.columns : 80;
    let count = 0;
    return {
      add(outcome, operand, entry) {
        if (entry === null) return;
        if (count > 0) io.stdout.write('\n');
        io.stdout.write(
          renderTree(entry, { formatSize: (bytes) => formatSize(bytes, settings.format), top, columns, colour }),
        );
        count += 1;
      },
      end() {},
    };
  }
  return {
    add(outcome, operand, entry) {
      if (entry !== null) io.stdout.write(formatLines(entry, settings));
    },
    end() {},
  };
}

// Colour on a terminal that shows it, unless the user said no (https://no-color.org).
function wantsColour(io) {
  const noColor = io.env.NO_COLOR;
  return Boolean(io.stdout.isTTY) && (noColor === undefined || noColor === '') && io.env.TERM !== 'dumb';
}

function countsOf(outcome) {
  if (outcome.kind !== 'measured') return { entries: 0, bytes: 0n };
  return { entries: outcome.scan.files + outcome.scan.directories, bytes: outcome.scan.bytes };
}

// The patterns of -X/--exclude-from files, one a line; empty lines are no patterns.
function readExcludeFiles(files) {
  const patterns = [];
  for (const file of files) {
    let text;
    try {
      text = fs.readFileSync(file === '-' ? 0 : file, 'utf8');
    } catch (error) {
      throw new UsageError(`${file}: ${systemErrorText(error)}`);
    }
    for (const line of text.split('\n')) if (line !== '') patterns.push(checkedPattern(line));
  }
  return patterns;
}

module.exports = { run, EXIT_OK, EXIT_FAILED, EXIT_USAGE };
