'use strict';

// What the user asked for, read from du's options (and a few of this command's own) into
// settings. Reading never touches the file system: names of files to read (--files0-from,
// --exclude-from) are handed on. A mistake throws a UsageError with du's wording.
const { readOptions, UsageError } = require('./option-reader.js');
const { SizeSyntaxError, HUMAN, SI, blocksOf, parseBlockSize, parseThreshold, readInteger } = require('./size-text.js');

const USAGE = `Usage: dirtally [OPTION]... [FILE]...
  or:  dirtally [OPTION]... --files0-from=F
Show how much space each FILE takes (the current directory when none is given), as du
does: the size, a tab and the name, one line per FILE. Sizes are written like du -h
(1.5K 111M 8.6G) unless asked otherwise, so 'sort -h' orders them.

What is counted:
      --apparent-size   apparent sizes (st_size) instead of the disk space used
  -l, --count-links     count a file with several hard links once per name; by default
                          it counts once, and a file or directory reached through
                          several FILEs counts for the first of them only
  -D, -H, --dereference-args
                        measure what a symbolic link given as FILE points to
  -P, --no-dereference  measure a symbolic link given as FILE as itself (default)
  -x, --one-file-system  skip directories on other file systems
      --exclude=PATTERN  skip every entry whose name matches PATTERN (a shell pattern
                          as fnmatch(3) reads it); may be given several times
  -X, --exclude-from=F  skip entries whose name matches a pattern from file F, one a line
      --files0-from=F   measure the FILEs named in file F, each ended by a NUL byte;
                          F is - for standard input

What is printed:
  -s, --summarize       one line per FILE (the default)
  -d, --max-depth=N     a line for every directory down to N levels below FILE,
                          the contents before the directory that holds them
  -c, --total           a last line with the grand total
  -h, --human-readable  sizes in powers of 1024: 1.5K 111M 8.6G (the default)
      --si              sizes in powers of 1000: 1.6k 117M 9.3G
  -k                    like --block-size=1K
  -m                    like --block-size=1M
  -B, --block-size=SIZE  sizes in blocks of SIZE bytes, rounded up: -B1 for bytes,
                          -BM writes 3M, -B1M writes 3
  -b, --bytes           like --apparent-size --block-size=1
  -t, --threshold=SIZE  leave out a FILE or directory smaller than SIZE, or, when SIZE
                          is negative, one larger than its magnitude
  -0, --null            end each line with a NUL byte instead of a newline
      --tree            a picture of what is big: the largest directories down to
                          --max-depth (default 1), each with its size, its share of
                          the directory above, and a bar; "(files)" rows are the
                          files lying directly in a directory
      --top=N           at most N rows in --tree (default: what fits the terminal)
      --color[=WHEN]    colour in --tree: auto (on a terminal, unless NO_COLOR is set;
                          the default), always, never
      --json            one JSON array with an object per FILE holding every count,
                          byte counts as decimal strings, failures included
      --no-progress     no running count on standard error (it is shown only on a
                          terminal, and only when a walk takes over half a second)

Browse, export, load:
  -i, --browse          scan FILE, then browse it on the terminal (ncdu's keys; ? for help)
  -o, --export=F        write the scan to file F (- for standard output) in ncdu's
                          export format, which ncdu -f and gdu -f open
  -f, --load=F          read an export of ncdu, gdu or dirtally instead of scanning
                          (- for standard input); browse it with -i, or print it
      --html=F          write a page with a treemap of the scan to file F

How it runs:
  -j, --threads=N       let one walk use at most N of the worker threads (default: all)
      --sequential      one worker walking depth first: kinder to a spinning disk
      --strict          stop at the first failure instead of measuring the rest
      --help            print this help and exit
      --version         print the version and exit

SIZE is an integer with an optional unit: K, M, G, T, P, E, Z, Y (powers of 1024),
KB, MB, GB... (powers of 1000); KiB, MiB... are the same as K, M.

Notes:
  A file name that is not valid UTF-8 cannot come through the command line: Node.js
  reads its arguments as UTF-8. Name it in a file or on standard input instead, as in
  find DIR -maxdepth 1 -print0 | dirtally --files0-from=-
  Exclude patterns are matched against each entry's name, never against a path.
  du's -a, -L, -S, --inodes and --time are not offered: sizes are kept per directory.
  The worker threads are shared by all walks; DIRTALLY_WORKER_THREADS sets how many
  there are.

Exit status: 0 when everything was measured; 1 when something could not be read or
written (each failure has a line on standard error; the sizes cover the rest); 2 when
the arguments are wrong.
`;

const UNSUPPORTED = 'unsupported';

// In du's order (which lists ambiguous abbreviations), then this command's own.
/** @type {import('./option-reader.js').OptionSpec[]} */
const OPTIONS = [
  { long: 'all', short: 'a', value: 'none', key: UNSUPPORTED },
  { long: 'apparent-size', value: 'none', key: 'apparent-size' },
  { long: 'block-size', short: 'B', value: 'required', key: 'block-size' },
  { long: 'bytes', short: 'b', value: 'none', key: 'bytes' },
  { long: 'count-links', short: 'l', value: 'none', key: 'count-links' },
  { long: 'dereference', short: 'L', value: 'none', key: UNSUPPORTED },
  { long: 'dereference-args', short: 'D', value: 'none', key: 'dereference-args' },
  { short: 'H', value: 'none', key: 'dereference-args' },
  { long: 'exclude', value: 'required', key: 'exclude' },
  { long: 'exclude-from', short: 'X', value: 'required', key: 'exclude-from' },
  { long: 'files0-from', value: 'required', key: 'files0-from' },
  { long: 'human-readable', short: 'h', value: 'none', key: 'human-readable' },
  { long: 'inodes', value: 'none', key: UNSUPPORTED },
  { long: 'si', value: 'none', key: 'si' },
  { short: 'k', value: 'none', key: 'k' },
  { short: 'm', value: 'none', key: 'm' },
  { long: 'max-depth', short: 'd', value: 'required', key: 'max-depth' },
  { long: 'null', short: '0', value: 'none', key: 'null' },
  { long: 'no-dereference', short: 'P', value: 'none', key: 'no-dereference' },
  { long: 'one-file-system', short: 'x', value: 'none', key: 'one-file-system' },
  { long: 'separate-dirs', short: 'S', value: 'none', key: UNSUPPORTED },
  { long: 'summarize', short: 's', value: 'none', key: 'summarize' },
  { long: 'total', short: 'c', value: 'none', key: 'total' },
  { long: 'threshold', short: 't', value: 'required', key: 'threshold' },
  { long: 'time', value: 'optional', key: UNSUPPORTED },
  { long: 'time-style', value: 'required', key: UNSUPPORTED },
  { long: 'help', value: 'none', key: 'help' },
  { long: 'version', value: 'none', key: 'version' },
  { long: 'tree', value: 'none', key: 'tree' },
  { long: 'top', value: 'required', key: 'top' },
  { long: 'color', value: 'optional', key: 'color' },
  { long: 'json', value: 'none', key: 'json' },
  { long: 'no-progress', value: 'none', key: 'no-progress' },
  { long: 'threads', short: 'j', value: 'required', key: 'threads' },
  { long: 'sequential', value: 'none', key: 'sequential' },
  { long: 'strict', value: 'none', key: 'strict' },
  { long: 'browse', short: 'i', value: 'none', key: 'browse' },
  { long: 'export', short: 'o', value: 'required', key: 'export' },
  { long: 'load', short: 'f', value: 'required', key: 'load' },
  { long: 'html', value: 'required', key: 'html' },
];

/** @type {Array<'always' | 'never' | 'auto'>} */
const COLOR_WHEN = ['always', 'never', 'auto'];

/**
 * @typedef {object} Settings
 * @property {'measure'} action
 * @property {string[]} operands the FILEs (the current directory when none is given)
 * @property {string | undefined} files0From
 * @property {string[]} excludes
 * @property {string[]} excludeFiles
 * @property {import('./size-text.js').SizeFormat} format
 * @property {boolean} apparent
 * @property {boolean} countLinks
 * @property {boolean} dereferenceArgs
 * @property {boolean} oneFileSystem
 * @property {number} maxDepth
 * @property {boolean} total
 * @property {bigint} threshold
 * @property {boolean} nullLines
 * @property {'lines' | 'tree' | 'json'} view
 * @property {number | undefined} top
 * @property {'always' | 'never' | 'auto'} color
 * @property {boolean} progress
 * @property {number | undefined} threads
 * @property {boolean} strict
 * @property {boolean} browse
 * @property {string | undefined} exportTo
 * @property {string | undefined} loadFrom
 * @property {string | undefined} htmlTo
 * @property {string[]} warnings lines for standard error that do not stop the command
 */

/**
 * @param {string[]} args the arguments after the program name
 * @returns {{ action: 'help' } | { action: 'version' } | Settings}
 * @throws {UsageError}
 */
function parseCommandLine(args) {
  const { uses, operands } = readOptions(args, OPTIONS, ['help', 'version']);
  /** @type {Omit<Settings, 'maxDepth'> & { maxDepth: number | undefined }} until its default is known */
  const settings = {
    action: 'measure',
    operands,
    files0From: undefined,
    excludes: [],
    excludeFiles: [],
    format: HUMAN,
    apparent: false,
    countLinks: false,
    dereferenceArgs: false,
    oneFileSystem: false,
    maxDepth: undefined,
    total: false,
    threshold: 0n,
    nullLines: false,
    view: 'lines',
    top: undefined,
    color: 'auto',
    progress: true,
    threads: undefined,
    strict: false,
    browse: false,
    exportTo: undefined,
    loadFrom: undefined,
    htmlTo: undefined,
    warnings: [],
  };
  let summarize = false;
  let sequential = false;
  const given = new Set();

  for (const { key, value, spelled } of uses) {
    given.add(key);
    switch (key) {
      case 'help':
      case 'version':
        return { action: key };
      case UNSUPPORTED:
        throw new UsageError(`option '${spelled}' is not supported: sizes are kept per directory, not per file`);
      case 'apparent-size':
        settings.apparent = true;
        break;
      case 'block-size':
        settings.format = sizeArgument(() => parseBlockSize(value), spelled, value);
        break;
      case 'bytes':
        settings.apparent = true;
        settings.format = blocksOf(1n);
        break;
      case 'count-links':
        settings.countLinks = true;
        break;
      case 'dereference-args':
        settings.dereferenceArgs = true;
        break;
      case 'no-dereference':
        settings.dereferenceArgs = false;
        break;
      case 'exclude':
        settings.excludes.push(checkedPattern(value));
        break;
      case 'exclude-from':
        settings.excludeFiles.push(/** @type {string} an option that takes a value */ (value));
        break;
      case 'files0-from':
        settings.files0From = value;
        break;
      case 'human-readable':
        settings.format = HUMAN;
        break;
      case 'si':
        settings.format = SI;
        break;
      case 'k':
        settings.format = blocksOf(1024n);
        break;
      case 'm':
        settings.format = blocksOf(1024n * 1024n);
        break;
      case 'max-depth':
        settings.maxDepth = depthArgument(value);
        break;
      case 'null':
        settings.nullLines = true;
        break;
      case 'one-file-system':
        settings.oneFileSystem = true;
        break;
      case 'summarize':
        summarize = true;
        break;
      case 'total':
        settings.total = true;
        break;
      case 'threshold':
        settings.threshold = sizeArgument(() => parseThreshold(value), spelled, value);
        break;
      case 'tree':
        settings.view = settings.view === 'json' ? conflict('--tree', '--json') : 'tree';
        break;
      case 'json':
        settings.view = settings.view === 'tree' ? conflict('--json', '--tree') : 'json';
        break;
      case 'top':
        settings.top = countArgument(value, 'number of rows');
        break;
      case 'color':
        settings.color = colorArgument(value);
        break;
      case 'no-progress':
        settings.progress = false;
        break;
      case 'threads':
        settings.threads = countArgument(value, 'number of threads');
        break;
      case 'sequential':
        sequential = true;
        break;
      case 'strict':
        settings.strict = true;
        break;
      case 'browse':
        settings.browse = true;
        break;
      case 'export':
        settings.exportTo = value;
        break;
      case 'load':
        settings.loadFrom = value;
        break;
      case 'html':
        settings.htmlTo = value;
        break;
      default:
        throw new Error(`unhandled option key ${key}`);
    }
  }

  if (summarize && settings.maxDepth !== undefined) {
    if (settings.maxDepth !== 0) {
      throw new UsageError(`warning: summarizing conflicts with --max-depth=${settings.maxDepth}`);
    }
    settings.warnings.push('warning: summarizing is the same as using --max-depth=0');
  }
  const maxDepth = settings.maxDepth ?? (settings.view === 'tree' && !summarize ? 1 : 0);
  if (sequential) {
    if (settings.threads !== undefined) conflict('--sequential', '--threads');
    settings.threads = 1;
  }
  if (settings.top !== undefined && settings.view !== 'tree') {
    throw new UsageError('option --top needs --tree');
  }
  if (settings.view !== 'lines') {
    const view = `--${settings.view}`;
    if (settings.nullLines) conflict('--null', view);
    if (settings.total) conflict('--total', view);
    if (given.has('threshold')) conflict('--threshold', view);
  }
  if (settings.files0From !== undefined && operands.length > 0) {
    throw new UsageError(`extra operand '${operands[0]}': file operands cannot be combined with --files0-from`);
  }
  if (settings.files0From === undefined && operands.length === 0) settings.operands = ['.'];
  checkBrowseOptions(settings, operands);
  return { ...settings, maxDepth };
}

// The browser, an export and a page hold one tree: of one FILE, or of the file -f reads.
/**
 * @param {any} settings
 * @param {string[]} operands
 */
function checkBrowseOptions(settings, operands) {
  const writes = settings.exportTo !== undefined || settings.htmlTo !== undefined;
  if (!settings.browse && !writes && settings.loadFrom === undefined) return;
  if (settings.browse && settings.exportTo !== undefined) conflict('--browse', '--export');
  if (settings.browse && settings.htmlTo !== undefined) conflict('--browse', '--html');
  if (settings.files0From !== undefined)
    conflict(settings.loadFrom === undefined ? '--browse' : '--load', '--files0-from');
  if (settings.loadFrom !== undefined && operands.length > 0) {
    throw new UsageError(`extra operand '${operands[0]}': a file loaded with --load is not scanned`);
  }
  if (operands.length > 1)
    throw new UsageError(`extra operand '${operands[1]}': one FILE is browsed or written at a time`);
  if (settings.total) conflict('--total', settings.browse ? '--browse' : writes ? '--export' : '--load');
}

/**
 * @param {string} first
 * @param {string} second
 * @returns {never}
 */
function conflict(first, second) {
  throw new UsageError(`options ${first} and ${second} cannot be combined`);
}

// du's complaints about a SIZE, naming the option as it was written.
function sizeArgument(parse, spelled, value) {
  try {
    return parse();
  } catch (error) {
    if (!(error instanceof SizeSyntaxError)) throw error;
    if (error.kind === 'minus-zero') throw new UsageError(`invalid --threshold argument '-0'`);
    if (error.kind === 'suffix') throw new UsageError(`invalid suffix in ${spelled} argument '${value}'`);
    if (error.kind === 'too-large') throw new UsageError(`${spelled} argument '${value}' too large`);
    throw new UsageError(`invalid ${spelled} argument '${value}'`);
  }
}

function depthArgument(value) {
  let depth;
  try {
    depth = readInteger(value);
  } catch (error) {
    if (!(error instanceof SizeSyntaxError)) throw error;
  }
  if (depth === undefined || depth < 0n || depth > BigInt(Number.MAX_SAFE_INTEGER)) {
    throw new UsageError(`invalid maximum depth '${value}'`);
  }
  return Number(depth);
}

function countArgument(value, what) {
  if (!/^[1-9][0-9]*$/.test(value) || !Number.isSafeInteger(Number(value))) {
    throw new UsageError(`invalid ${what} '${value}'`);
  }
  return Number(value);
}

/** @returns {'always' | 'never' | 'auto'} */
function colorArgument(value) {
  if (value === undefined) return 'always';
  const matches = COLOR_WHEN.filter((when) => value !== '' && when.startsWith(value));
  if (matches.length !== 1) {
    throw new UsageError(`invalid argument '${value}' for '--color' (valid: 'always', 'never', 'auto')`);
  }
  return matches[0];
}

// A pattern is matched against one name, which never holds a '/': a pattern with one would
// silently match nothing, so it is refused.
function checkedPattern(pattern) {
  if (pattern.includes('/')) {
    throw new UsageError(`exclude pattern '${pattern}' contains '/': patterns are matched against names`);
  }
  return pattern;
}

module.exports = { parseCommandLine, checkedPattern, USAGE, UsageError };
