'use strict';

// The command: read the arguments, measure each FILE in turn (each walk uses the worker
// threads together; taking the FILEs in order is what gives the first of them the count of
// what several reach), write each FILE's lines as its walk delivers them. Returns the exit
// status instead of exiting, so that Node.js itself flushes what is pending. Messages name
// the program as it was invoked (`io.program`), as du's do.
const { parseCommandLine, excludePatterns, UsageError } = require('./command-line.js');
const { useLocaleOf } = require('./locale.js');
const fs = require('node:fs');

/** A function whose module is loaded at its first call: a run loads only what it uses. */
function lazy(file, name) {
  return (...args) => require(file)[name](...args);
}
const usageText = lazy('./help-text.js', 'usageText');
const versionText = lazy('./help-text.js', 'versionText');
const openFileList = lazy('./file-list.js', 'openFileList');
const fileListItems = lazy('./file-list.js', 'fileListItems');
const entryTree = lazy('./report.js', 'entryTree');
const formatFailure = lazy('./report.js', 'formatFailure');
const jsonObject = lazy('./report.js', 'jsonObject');
const formatSize = lazy('./size-text.js', 'formatSize');
const quoteFileName = lazy('./shell-quote.js', 'quoteFileName');
const systemErrorText = lazy('./system-error-text.js', 'systemErrorText');
const renderTree = lazy('./tree.js', 'renderTree');
const jsonText = lazy('./json-text.js', 'jsonText');
// What measuring and du's lines take: the browser's modes, which start their scan as soon as
// they can, load none of it.
const loadEngine = lazy('./measure.js', 'loadEngine');
const shownMeasure = lazy('./shown-measure.js', 'shownMeasure');

const EXIT_OK = 0;
const EXIT_FAILED = 1;
// du's status for a mistake in the arguments.
const EXIT_USAGE = 1;

/**
 * @typedef {{ write(data: string | Buffer): unknown, isTTY?: boolean, columns?: number, rows?: number }} Output
 * @param {string[]} args the arguments after the program name
 * @param {{ stdout: Output, stderr: Output, stdin: NodeJS.ReadableStream, env: Record<string, string | undefined>,
 *   program?: string, flavour?: 'du' | 'dirtally' }} io
 * @returns {Promise<number>} the exit status
 */
async function run(args, io) {
  useLocaleOf(io.env);
  const program = io.program ?? 'dirtally';
  const flavour = io.flavour ?? 'dirtally';
  const say = (text) =>
    io.stderr.write(Buffer.concat([Buffer.from(`${program}: `), Buffer.from(text), Buffer.from('\n')]));
  let settings;
  try {
    settings = parseCommandLine(args, { flavour, env: io.env, readPatterns: readExcludeFile });
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    for (const message of error.messages) say(message);
    if (error.tryLine) io.stderr.write(`Try '${program} --help' for more information.\n`);
    return EXIT_USAGE;
  }
  for (const message of settings.problems ?? []) say(message);
  for (const warning of settings.warnings ?? []) say(warning);
  if (settings.action === 'help') {
    io.stdout.write(usageText(flavour, program));
    return EXIT_OK;
  }
  if (settings.action === 'version') {
    io.stdout.write(versionText(flavour, program));
    return EXIT_OK;
  }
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
    items = settings.operands.map(operandItem);
  } else {
    try {
      items = listItems(await openFileList(settings.files0From, io.stdin), settings.files0From);
    } catch (error) {
      io.stderr.write(
        Buffer.concat([
          Buffer.from(`${program}: cannot open `),
          quoteFileName(settings.files0From),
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
  return measureAll(engine, settings, items, io, program);
}

function operandItem(name) {
  if (name === '') return { problem: 'invalid zero-length file name' };
  return { name: Buffer.from(name, 'utf8') };
}

// The names of a list, with du's complaint about a '-' among names read from standard input.
async function* listItems(content, listName) {
  for await (const item of fileListItems(content, listName)) {
    if (listName === '-' && item.name !== undefined && item.name.equals(Buffer.from('-'))) {
      yield { problem: "when reading file names from stdin, no file name of '-' allowed" };
    } else {
      yield item;
    }
  }
}

async function measureAll(engine, settings, items, io, program) {
  const progress =
    settings.progress && io.stderr.isTTY
      ? new (require('./progress.js').ProgressLine)(io.stderr, { sizes: !settings.inodes })
      : undefined;
  // A list may name any number of FILEs; only FILEs given alone need no shared set.
  const operandCount = settings.files0From === undefined ? items.length : Infinity;
  const { Measurer } = require('./measure.js');
  const measurer = new Measurer(engine, settings, operandCount);
  const measure = shownMeasure(settings);
  const view =
    settings.view === 'lines'
      ? linesView(settings, io, measurer, progress)
      : treeView(settings, io, measurer, progress);
  const context = { status: EXIT_OK, total: 0n, program };
  const fail = (text) => {
    progress?.clear();
    io.stderr.write(text);
    context.status = EXIT_FAILED;
  };

  try {
    for await (const item of items) {
      if (item.problem !== undefined) {
        fail(`${program}: ${item.problem}\n`);
        if (item.fatal || settings.strict) break;
        continue;
      }
      const operand = item.name;
      const start = await measurer.start(operand);
      if (start.kind === 'failed') {
        fail(formatFailure(start.error, operand, program, start.noReason));
        view.failed?.(start.error, operand);
        if (settings.strict) break;
        continue;
      }
      if (start.kind === 'counted-before') continue;
      const stopped = await view.measure(operand, start, { fail, context, measure });
      if (stopped) break;
    }
    if (settings.total && !(settings.strict && context.status !== EXIT_OK)) await view.total(context.total);
    await view.end();
  } finally {
    progress?.stop();
  }
  return context.status;
}

/** du's lines, from the walk's records as they arrive. */
function linesView(settings, io, measurer, progress) {
  const { DuLines } = require('./du-lines.js');
  const lines = new DuLines(settings);
  // Lines wait in a chunk of up to 64 KiB unless standard output is a terminal, as du's own
  // output is buffered: one write per chunk, not one per entry.
  const linePerWrite = io.stdout.isTTY === true;
  /** @type {Buffer[]} */
  let chunk = [];
  let chunkBytes = 0;
  // A reader slower than the walk holds the walk back: memory stays bounded by the output's
  // buffer and one chunk, never by the number of entries.
  /** @param {Buffer | string} [lines] the stream's own lines, a character a byte: written alone */
  const flush = async (lines) => {
    if (chunk.length === 0 && lines === undefined) return;
    const data = lines ?? (chunk.length === 1 ? chunk[0] : Buffer.concat(chunk, chunkBytes));
    chunk = [];
    chunkBytes = 0;
    progress?.clear();
    if (io.stdout.write(data, 'latin1') === false && typeof io.stdout.once === 'function') {
      await new Promise((resolve) => io.stdout.once('drain', resolve));
    }
  };
  // One line for the FILE: a scan gives its totals, and its failures in the order du's walk
  // meets them, at full speed.
  const summarize = async (operand, { fail, context, measure, write }) => {
    const onProgress = scanProgress(progress, measure);
    const outcome = await measurer.scan(operand, { onProgress, times: settings.time !== undefined });
    if (outcome.kind === 'failed') {
      progress?.finishOne({ entries: 0, bytes: 0n });
      fail(formatFailure(outcome.error, operand, context.program));
      return false;
    }
    const { scan } = outcome;
    progress?.finishOne({ entries: scan.files + scan.directories, bytes: measure(scan) });
    for (const error of scan.errors) fail(formatFailure(error, operand, context.program));
    if (outcome.kind === 'counted-before') return false;
    context.total += measure(scan);
    await write({ ...scan, depth: 0 });
    await flush();
    progress?.draw();
    return false;
  };
  return {
    async measure(operand, start, { fail, context, measure }) {
      /** @param {any} record */
      const write = async (record) => {
        const line = lines.line(record, operand);
        if (line === undefined) return;
        chunk.push(line);
        chunkBytes += line.length;
        if (linePerWrite || chunkBytes >= 65536) await flush();
      };
      if (start.kind === 'link') {
        context.total += measure(start.record);
        await write(start.record);
        return false;
      }
      if (summarizes(settings, start)) return summarize(operand, { fail, context, measure, write });
      // Depth 1 at least, so that the running count grows with each entry of the FILE done.
      const depth = Math.max(settings.maxDepth, 1);
      const entries = settings.all ? 'all' : 'directories';
      // Written by the stream where it can: then the records that come are those the lines
      // leave out, and Buffers of lines between them.
      const lineForm = lines.streamForm(operand, progress === undefined ? 0 : 1);
      let running = { entries: 0, bytes: 0n };
      try {
        for await (const record of measurer.stream(operand, { depth, entries, lineForm })) {
          if (typeof record === 'string') {
            // A batch's lines are a chunk of their own: written as they are, never copied.
            await flush();
            await flush(record);
            continue;
          }
          if (record.kind === 'error') {
            const { code, syscall } = record.error;
            // A directory that is its own ancestor (a bind mount of one above it, a link to
            // one with -L): the stream tells of it as ELOOP from opendir, du skips it silently.
            if (code === 'ELOOP' && syscall === 'opendir') continue;
            // A link followed by -L that leads nowhere: du names it without a reason.
            const dangling = settings.dereference && code === 'ENOENT' && syscall === 'stat';
            fail(formatFailure(record.error, operand, context.program, dangling));
            if (settings.strict) return true;
            continue;
          }
          if (record.depth === 0) {
            progress?.finishOne({ entries: record.files + record.directories, bytes: measure(record) });
            if (record.alreadySeen || record.excluded) return false;
            context.total += measure(record);
          } else if (record.depth === 1 && progress !== undefined) {
            running = {
              entries: running.entries + record.files + record.directories,
              bytes: running.bytes + measure(record),
            };
            progress.update(running);
          }
          if (lineForm === undefined) await write(record);
          else lines.noteFile(record);
          if (record.depth === 0) {
            await flush();
            // The count comes back under the FILE's last line, so a run waiting for its next
            // FILE (--files0-from) keeps showing how far it has got.
            progress?.draw();
          }
        }
      } catch (error) {
        fail(formatFailure(error, operand, context.program));
        return settings.strict;
      }
      return false;
    },
    async total(total) {
      await flush();
      io.stdout.write(lines.totalLine(total));
    },
    async end() {
      await flush();
    },
  };
}

/**
 * Whether a FILE's lines are its one line, which a scan gives as the walk in du's order would:
 * not where links are followed (which of several ways to a directory counts is decided in walk
 * order), not where the first failure ends the run, and not with -S and --time together (the
 * times of a directory's own entries come only from that walk).
 */
function summarizes(settings, start) {
  return (
    settings.maxDepth === 0 &&
    !settings.dereference &&
    !start.followed &&
    !settings.strict &&
    !(settings.separateDirs && settings.time !== undefined)
  );
}

/** A scan's onProgress that moves the running count, or none without one. */
function scanProgress(progress, measure) {
  return (
    progress && ((counts) => progress.update({ entries: counts.files + counts.directories, bytes: measure(counts) }))
  );
}

/** The --tree picture or the --json array, from each FILE's bounded tree. */
function treeView(settings, io, measurer, progress) {
  const measure = shownMeasure(settings);
  const onProgress = scanProgress(progress, measure);
  const top = settings.top ?? (io.stdout.isTTY && io.stdout.rows ? Math.max(io.stdout.rows - 1, 2) : Infinity);
  const columns = io.stdout.isTTY && io.stdout.columns ? io.stdout.columns : 80;
  const colour = settings.color === 'always' || (settings.color === 'auto' && wantsColour(io));
  let count = 0;
  const add = (outcome, operand, entry) => {
    if (settings.view === 'json') {
      io.stdout.write(`${count === 0 ? '[\n' : ',\n'}${jsonText(jsonObject(outcome, operand))}`);
      count += 1;
      return;
    }
    if (entry === null) return;
    if (count > 0) io.stdout.write('\n');
    io.stdout.write(
      renderTree(entry, { formatSize: (bytes) => formatSize(bytes, settings.format), top, columns, colour }),
    );
    count += 1;
  };
  return {
    async measure(operand, start, { fail, context }) {
      if (start.kind === 'link') {
        const scan = { ...start.record, path: operand, errors: [], symbolicLink: true };
        add({ kind: 'measured', scan }, operand, entryTree(scan, operand, measure));
        return false;
      }
      // The tree keeps the rows that can be shown: what is left out of a directory is summed.
      const outcome = await measurer.scan(operand, { onProgress, top: settings.view === 'tree' ? top : undefined });
      progress?.finishOne(
        outcome.kind === 'measured'
          ? { entries: outcome.scan.files + outcome.scan.directories, bytes: measure(outcome.scan) }
          : { entries: 0, bytes: 0n },
      );
      if (outcome.kind === 'failed') {
        fail(formatFailure(outcome.error, operand, context.program));
        add(outcome, operand, null);
        return settings.strict;
      }
      // In the order of their paths: the threads of a scan meet failures in any order.
      const errors = [...(outcome.errors ?? [])].sort((a, b) => Buffer.compare(pathBytes(a), pathBytes(b)));
      for (const error of errors) fail(formatFailure(error, operand, context.program));
      if (outcome.kind === 'counted-before') {
        if (settings.view === 'json') add(outcome, operand, null);
        return false;
      }
      add(outcome, operand, entryTree(outcome.scan, operand, measure));
      return settings.strict && context.status !== EXIT_OK;
    },
    failed(error, operand) {
      if (settings.view === 'json') add({ kind: 'failed', error }, operand, null);
    },
    total() {},
    end() {
      if (settings.view === 'json') io.stdout.write(count === 0 ? '[]\n' : '\n]\n');
    },
  };
}

function pathBytes(error) {
  return Buffer.isBuffer(error.path) ? error.path : Buffer.from(String(error.path ?? ''), 'utf8');
}

// Colour on a terminal that shows it, unless the user said no (https://no-color.org).
function wantsColour(io) {
  const noColor = io.env.NO_COLOR;
  return Boolean(io.stdout.isTTY) && (noColor === undefined || noColor === '') && io.env.TERM !== 'dumb';
}

// The patterns of an -X/--exclude-from file; one that cannot be read is a mistake of the
// arguments, as du has it.
function readExcludeFile(file) {
  let content;
  try {
    content = fs.readFileSync(file === '-' ? 0 : file);
  } catch (error) {
    throw new UsageError(`${file}: ${systemErrorText(error)}`, { goOn: true });
  }
  return excludePatterns(content.toString('utf8'));
}

module.exports = { run, EXIT_OK, EXIT_FAILED, EXIT_USAGE };
