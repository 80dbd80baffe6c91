'use strict';

// The command's browse, export, load and page modes: a tree comes from a scan of one FILE or
// from an export read with -f, then goes to the browser (-i), an export (-o), a page (--html),
// or, loaded and asked for nothing else, to du's lines (or --tree, --json) as a scan would.
const fs = require('node:fs');
const path = require('node:path');

// Each mode loads what it uses when it runs: the browser's first screen waits for no reader,
// writer or page code.
const lazy =
  (file, name) =>
  (...args) =>
    require(file)[name](...args);
const readNcduExport = lazy('./ncdu-reader.js', 'readNcduExport');
const writeNcduExport = lazy('./ncdu-writer.js', 'writeNcduExport');
const writeNcduExportOfTree = lazy('./ncdu-writer.js', 'writeNcduExportOfTree');
const writeTreemapPage = lazy('./treemap-page.js', 'writeTreemapPage');
const folderScanOf = lazy('./folder-scan-view.js', 'folderScanOf');
const recordsOf = lazy('./folder-scan-view.js', 'recordsOf');

const EXIT_OK = 0;
const EXIT_FAILED = 1;

function version() {
  return require('../../package.json').version;
}

/** @returns {{ hardLinks: 'each' | 'once', oneFileSystem: boolean, exclude: string[], threads?: number }} for scanTree */
function scanOptionsOf(settings) {
  return {
    hardLinks: settings.countLinks ? 'each' : 'once',
    oneFileSystem: settings.oneFileSystem,
    exclude: settings.excludes,
    threads: settings.threads,
  };
}

function absoluteRoot(operand) {
  return Buffer.from(path.resolve(operand));
}

function progressCounts(settings) {
  return ({ apparentBytes, diskBytes, files, directories }) => ({
    entries: files + directories,
    bytes: Number(settings.apparent ? apparentBytes : diskBytes),
  });
}

/**
 * The tree to show: loaded from the export named by -f, or scanned into a tree kept native (read
 * a directory at a time: an export or a page of millions of entries never holds them as objects).
 */
async function obtainTree(settings, io, onProgress) {
  if (settings.loadFrom !== undefined) {
    const fd = settings.loadFrom === '-' ? 0 : fs.openSync(settings.loadFrom, 'r');
    try {
      return { tree: readNcduExport(fd), identity: undefined, errors: [] };
    } finally {
      if (fd !== 0) fs.closeSync(fd);
    }
  }
  const { scanNativeTree } = require('./native-tree.js');
  return scanNativeTree(absoluteRoot(settings.operands[0]), { ...scanOptionsOf(settings), onProgress });
}

function describeFailure(error, settings) {
  const { systemErrorText } = require('../cli/system-error-text.js');
  if (settings.loadFrom !== undefined && error instanceof require('./ncdu-reader.js').ImportError) {
    return `${settings.loadFrom === '-' ? 'standard input' : settings.loadFrom}: ${error.message}`;
  }
  if (error.code && error.path !== undefined) return `cannot access '${error.path}': ${systemErrorText(error)}`;
  return error.message;
}

/**
 * @param {object} settings from command-line.js
 * @param {{ stdout: object, stderr: object, stdin: object }} io
 * @returns {Promise<number>} the exit status
 */
async function runBrowse(settings, io) {
  if (settings.browse) return runBrowser(settings, io);
  let obtained;
  try {
    obtained = await obtainTree(settings, io, undefined);
  } catch (error) {
    io.stderr.write(`dirtally: ${describeFailure(error, settings)}\n`);
    return EXIT_FAILED;
  }
  const { tree, errors, identity } = obtained;
  let status = errors.length > 0 ? EXIT_FAILED : EXIT_OK;
  for (const error of errors) io.stderr.write(`dirtally: ${describeFailure(error, settings)}\n`);
  try {
    if (settings.exportTo !== undefined) {
      const fd = settings.exportTo === '-' ? 1 : fs.openSync(settings.exportTo, 'w');
      try {
        if (tree.source === undefined) writeNcduExport(tree, fd, { version: version() });
        else
          writeNcduExportOfTree(tree.source, { name: tree.name, dev: Number(identity?.dev) }, fd, {
            version: version(),
          });
      } finally {
        if (fd !== 1) fs.closeSync(fd);
      }
    }
    if (settings.htmlTo !== undefined) {
      writeTreemapPage(tree, settings.htmlTo === '-' ? 1 : settings.htmlTo, {
        apparent: settings.apparent,
        version: version(),
      });
    }
  } catch (error) {
    io.stderr.write(`dirtally: ${describeFailure(error, settings)}\n`);
    return EXIT_FAILED;
  } finally {
    // The native tree of the scan goes now rather than at the next collection.
    tree.source?.close();
  }
  if (settings.exportTo === undefined && settings.htmlTo === undefined) {
    status = printLoaded(tree, settings, io) || status;
  }
  return status;
}

// A loaded tree printed as the command prints a scan.
function printLoaded(tree, settings, io) {
  const { entryTree, jsonObject } = require('../cli/report.js');
  const { shownMeasure } = require('../cli/shown-measure.js');
  const operand = tree.name;
  if (settings.view === 'lines') {
    const { DuLines } = require('../cli/du-lines.js');
    const lines = new DuLines(settings);
    const parts = [];
    for (const record of recordsOf(tree, settings.maxDepth)) {
      const line = lines.line(record, operand);
      if (line !== undefined) parts.push(line);
    }
    io.stdout.write(Buffer.concat(parts));
    return EXIT_OK;
  }
  const scan = folderScanOf(tree, settings.maxDepth);
  if (settings.view === 'json') {
    io.stdout.write(`[\n${JSON.stringify(jsonObject({ kind: 'measured', scan, errors: [] }, operand))}\n]\n`);
    return EXIT_OK;
  }
  const { renderTree } = require('../cli/tree.js');
  const { formatSize } = require('../cli/size-text.js');
  io.stdout.write(
    renderTree(entryTree(scan, operand, shownMeasure(settings)), {
      formatSize: (bytes) => formatSize(bytes, settings.format),
      top: settings.top ?? Infinity,
      columns: io.stdout.columns || 80,
      colour: false,
    }),
  );
  return EXIT_OK;
}

async function runBrowser(settings, io) {
  const counts = progressCounts(settings);
  // The browser reads a scan kept native, a directory at a time: the first screen needs the root's
  // children alone.
  /**
   * @param {Buffer} root @param {(progress: { entries: number, bytes: number }) => void} show
   * @param {AbortSignal} [signal]
   */
  const scan = async (root, show, signal) => {
    const { scanNativeTree } = require('./native-tree.js');
    show({ entries: 0, bytes: 0 });
    return scanNativeTree(root, {
      ...scanOptionsOf(settings),
      signal,
      onProgress: (progress) => show(counts(progress)),
    });
  };
  // The first scan starts before anything else is made (the terminal's streams, the title, the
  // browser's own code), all of which it overlaps; its progress is shown from when there is a
  // screen to show it on. Without a terminal it is stopped again.
  const root = settings.loadFrom === undefined ? absoluteRoot(settings.operands[0]) : undefined;
  /** @type {(progress: { entries: number, bytes: number }) => void} */
  let showProgress = () => {};
  const noTerminal = new AbortController();
  const firstScan =
    root === undefined ? undefined : scan(root, (progress) => showProgress(progress), noTerminal.signal);
  // Settled here too, so that a failure met before the await below is not taken for unhandled.
  firstScan?.catch(() => {});

  // An export read from standard input leaves the terminal for the keys on /dev/tty, as ncdu does.
  let input = io.stdin;
  const output = io.stdout;
  if (settings.loadFrom === '-' && output.isTTY) {
    try {
      const tty = require('node:tty');
      input = new tty.ReadStream(fs.openSync('/dev/tty', 'r'));
    } catch {
      input = io.stdin;
    }
  }
  if (!input.isTTY || !output.isTTY) {
    noTerminal.abort();
    await firstScan?.catch(() => {});
    io.stderr.write('dirtally: --browse needs a terminal on standard input and output\n');
    return EXIT_FAILED;
  }
  const title = `dirtally ${version()} ~ arrows to move, Enter to open, ? for help, q to quit`;
  const { Terminal } = require('./terminal.js');
  const { Browser } = require('./browser.js');
  const terminal = new Terminal(input, output);
  const browser = new Browser(terminal, { title, scan: settings.loadFrom === undefined ? scan : undefined });
  browser.state.order.apparent = settings.apparent;
  terminal.enter();
  let obtained;
  try {
    if (root === undefined) {
      obtained = await obtainTree(settings, io, undefined);
    } else {
      showProgress = (progress) => browser.showProgress(root, progress);
      showProgress({ entries: 0, bytes: 0 });
      const stop = (data) => {
        if (data.includes(3)) terminal.onSignal('SIGINT');
        else if (data.includes(0x71)) {
          terminal.close();
          process.exit(EXIT_OK);
        }
      };
      input.on('data', stop);
      try {
        // Made above whenever there is a root to scan.
        obtained = await /** @type {NonNullable<typeof firstScan>} */ (firstScan);
      } finally {
        input.removeListener('data', stop);
      }
    }
  } catch (error) {
    terminal.close();
    io.stderr.write(`dirtally: ${describeFailure(error, settings)}\n`);
    return EXIT_FAILED;
  }
  await browser.browse(obtained.tree, obtained.identity);
  terminal.close();
  // The native tree of the scan goes now rather than at the next collection.
  browser.root?.source?.close();
  // The terminal opened here for the keys would keep the process waiting for more of them.
  if (input !== io.stdin) input.destroy();
  return EXIT_OK;
}

module.exports = { runBrowse };
