'use strict';

// What the user asked for, read from du's options (and, for dirtally, a few of its own) into
// settings, in du's order: options are taken one after another; a mistake getopt finds, an
// invalid depth or an -X file that cannot be read is told and the reading goes on (one
// "Try" line follows them all), a bad SIZE or WORD stops it at once, and --help or --version
// acts where it stands. The only file read is -X's, through the caller's reader. A mistake
// throws a UsageError with du's wording.
const { readOptions, UsageError } = require('./option-reader.js');
const { quoteWord: quote } = require('./locale.js');
const { SizeSyntaxError, HUMAN, SI, blocksOf, parseBlockSize, parseThreshold, readInteger } = require('./size-text.js');

// In du's order (which is the order GNU getopt lists ambiguous abbreviations in), then this
// command's own. `du: true` marks du's options, the only ones dirtally-du offers. An extra
// long option may share no prefix with a du option that du reads as that option alone: its
// longest common prefix with every du option is empty or already ambiguous in du, so that
// each abbreviation du accepts means the same here (test/js/cli-du-abbreviations.test.js).
/** @type {(import('./option-reader.js').OptionSpec & { du?: boolean })[]} */
const OPTIONS = [
  { long: 'all', short: 'a', value: 'none', key: 'all', du: true },
  { long: 'apparent-size', value: 'none', key: 'apparent-size', du: true },
  { long: 'block-size', short: 'B', value: 'required', key: 'block-size', du: true },
  { long: 'bytes', short: 'b', value: 'none', key: 'bytes', du: true },
  { long: 'count-links', short: 'l', value: 'none', key: 'count-links', du: true },
  { long: 'dereference', short: 'L', value: 'none', key: 'dereference', du: true },
  { long: 'dereference-args', short: 'D', value: 'none', key: 'dereference-args', du: true },
  { short: 'H', value: 'none', key: 'dereference-args', du: true },
  { long: 'exclude', value: 'required', key: 'exclude', du: true },
  { long: 'exclude-from', short: 'X', value: 'required', key: 'exclude-from', du: true },
  { long: 'files0-from', value: 'required', key: 'files0-from', du: true },
  { long: 'human-readable', short: 'h', value: 'none', key: 'human-readable', du: true },
  { long: 'inodes', value: 'none', key: 'inodes', du: true },
  { long: 'si', value: 'none', key: 'si', du: true },
  { short: 'k', value: 'none', key: 'k', du: true },
  { short: 'm', value: 'none', key: 'm', du: true },
  { long: 'max-depth', short: 'd', value: 'required', key: 'max-depth', du: true },
  { long: 'null', short: '0', value: 'none', key: 'null', du: true },
  { long: 'no-dereference', short: 'P', value: 'none', key: 'no-dereference', du: true },
  { long: 'one-file-system', short: 'x', value: 'none', key: 'one-file-system', du: true },
  { long: 'separate-dirs', short: 'S', value: 'none', key: 'separate-dirs', du: true },
  { long: 'summarize', short: 's', value: 'none', key: 'summarize', du: true },
  { long: 'total', short: 'c', value: 'none', key: 'total', du: true },
  { long: 'threshold', short: 't', value: 'required', key: 'threshold', du: true },
  { long: 'time', value: 'optional', key: 'time', du: true },
  { long: 'time-style', value: 'required', key: 'time-style', du: true },
  { long: 'help', value: 'none', key: 'help', du: true },
  { long: 'version', value: 'none', key: 'version', du: true },
  { long: 'tree', value: 'none', key: 'tree' },
  { long: 'rows', value: 'required', key: 'rows' },
  { long: 'highlight', value: 'optional', key: 'highlight' },
  { long: 'json', value: 'none', key: 'json' },
  { long: 'progress', value: 'optional', key: 'progress' },
  { long: 'jobs', short: 'j', value: 'required', key: 'jobs' },
  { long: 'linear', value: 'none', key: 'linear' },
  { long: 'strict', value: 'none', key: 'strict' },
  { long: 'browse', short: 'i', value: 'none', key: 'browse' },
  { long: 'export', short: 'o', value: 'required', key: 'export' },
  { long: 'load', short: 'f', value: 'required', key: 'load' },
  { long: 'html', value: 'required', key: 'html' },
];

const DU_OPTIONS = OPTIONS.filter((spec) => spec.du);

const WHEN_WORDS = ['always', 'never', 'auto'];
const PROGRESS_WORDS = ['auto', 'never'];
const TIME_WORDS = [
  ['atime', 'atime'],
  ['access', 'atime'],
  ['use', 'atime'],
  ['ctime', 'ctime'],
  ['status', 'ctime'],
];

/**
 * @typedef {object} Settings
 * @property {'measure'} action
 * @property {'du' | 'dirtally'} flavour dirtally-du (du's defaults) or dirtally (friendly ones)
 * @property {string[]} operands the FILEs (the current directory when none is given)
 * @property {string | undefined} files0From
 * @property {string[]} excludes
 * @property {string[]} excludeFiles
 * @property {import('./size-text.js').SizeFormat} format
 * @property {boolean} apparent
 * @property {boolean} all every entry gets a line, not only directories (-a)
 * @property {boolean} separateDirs a directory's size without its subdirectories (-S)
 * @property {boolean} inodes counts of entries instead of sizes (--inodes)
 * @property {'mtime' | 'atime' | 'ctime' | undefined} time which time a line shows (--time)
 * @property {import('./time-text.js').TimeStyle} timeStyle
 * @property {boolean} countLinks
 * @property {boolean} dereferenceArgs
 * @property {boolean} dereference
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
 * --help or --version, with the problems met before it.
 * @typedef {({ action: 'help' } | { action: 'version' }) & { problems: string[], warnings?: undefined }} InfoRequest
 */

/**
 * Settings while the options are read: those the defaults fill in are unset until the end.
 * @typedef {Omit<Settings, 'format' | 'timeStyle' | 'maxDepth'> & { format?: Settings['format'],
 *   timeStyle?: Settings['timeStyle'], maxDepth?: number }} SettingsBeingRead
 */

/**
 * @param {string[]} args the arguments after the program name
 * @param {{ flavour?: 'du' | 'dirtally', env?: Record<string, string | undefined>,
 *   readPatterns?: (file: string) => string[] }} [context] readPatterns: the patterns of an -X
 *   file; it throws a UsageError when the file cannot be read
 * @returns {InfoRequest | (Settings & { problems?: undefined })}
 * @throws {UsageError}
 */
function parseCommandLine(args, { flavour = 'dirtally', env = {}, readPatterns = () => [] } = {}) {
  const isDu = flavour === 'du';
  const { uses, operands } = readOptions(args, isDu ? DU_OPTIONS : OPTIONS, ['help', 'version']);
  /** @type {SettingsBeingRead} */
  const settings = {
    action: 'measure',
    flavour,
    operands,
    files0From: undefined,
    excludes: [],
    excludeFiles: [],
    format: undefined,
    apparent: false,
    all: false,
    separateDirs: false,
    inodes: false,
    time: undefined,
    timeStyle: undefined,
    countLinks: false,
    dereferenceArgs: false,
    dereference: false,
    oneFileSystem: false,
    maxDepth: undefined,
    total: false,
    threshold: 0n,
    nullLines: false,
    view: 'lines',
    top: undefined,
    color: 'auto',
    progress: !isDu,
    threads: undefined,
    strict: false,
    browse: false,
    exportTo: undefined,
    loadFrom: undefined,
    htmlTo: undefined,
    warnings: [],
  };
  let summarize = false;
  let linear = false;
  let timeStyleText;
  let depthGiven;
  const given = new Set();
  const problems = [];
  // A mistake that ends the reading at once comes after those told before it.
  const stop = (error) => {
    if (error instanceof UsageError) error.messages = [...problems, ...error.messages];
    throw error;
  };

  for (const use of uses) {
    if (use.problem !== undefined) {
      problems.push(use.problem);
      continue;
    }
    const { key, value, spelled } = use;
    given.add(key);
    try {
      readOne(key, value, spelled);
    } catch (error) {
      if (error instanceof UsageError && error.goOn) problems.push(error.message);
      else stop(error);
    }
    if (key === 'help' || key === 'version') return { action: key, problems };
  }
  if (problems.length > 0) {
    const error = new UsageError(problems[problems.length - 1]);
    error.messages = problems;
    throw error;
  }

  function readOne(key, value, spelled) {
    switch (key) {
      case 'help':
      case 'version':
        return;
      case 'all':
        settings.all = true;
        break;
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
      // -L, -D/-H and -P choose one way of following links: the last given wins, as in du.
      case 'dereference':
        settings.dereference = true;
        settings.dereferenceArgs = false;
        break;
      case 'dereference-args':
        settings.dereferenceArgs = true;
        settings.dereference = false;
        break;
      case 'no-dereference':
        settings.dereference = false;
        settings.dereferenceArgs = false;
        break;
      case 'exclude':
        settings.excludes.push(value);
        break;
      case 'exclude-from':
        settings.excludeFiles.push(value);
        settings.excludes.push(...readPatterns(value));
        break;
      case 'files0-from':
        settings.files0From = value;
        break;
      case 'human-readable':
        settings.format = HUMAN;
        break;
      case 'inodes':
        settings.inodes = true;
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
        depthGiven = depthArgument(value);
        settings.maxDepth = depthGiven <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(depthGiven) : Infinity;
        break;
      case 'null':
        settings.nullLines = true;
        break;
      case 'one-file-system':
        settings.oneFileSystem = true;
        break;
      case 'separate-dirs':
        settings.separateDirs = true;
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
      case 'time':
        settings.time = value === undefined ? 'mtime' : wordArgument(value, TIME_WORDS, '--time');
        break;
      case 'time-style':
        timeStyleText = value;
        break;
      case 'tree':
        settings.view = settings.view === 'json' ? conflict('--tree', '--json') : 'tree';
        break;
      case 'json':
        settings.view = settings.view === 'tree' ? conflict('--json', '--tree') : 'json';
        break;
      case 'rows':
        settings.top = countArgument(value, 'number of rows');
        break;
      case 'highlight':
        settings.color = value === undefined ? 'always' : whenArgument(value, WHEN_WORDS, '--highlight');
        break;
      case 'progress':
        settings.progress =
          (value === undefined ? 'auto' : whenArgument(value, PROGRESS_WORDS, '--progress')) === 'auto';
        break;
      case 'jobs':
        settings.threads = countArgument(value, 'number of jobs');
        break;
      case 'linear':
        linear = true;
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

  if (summarize && settings.all) throw new UsageError('cannot both summarize and show all entries');
  if (summarize && settings.maxDepth !== undefined) {
    if (settings.maxDepth !== 0) {
      throw new UsageError(`warning: summarizing conflicts with --max-depth=${depthGiven}`);
    }
    settings.warnings.push('warning: summarizing is the same as using --max-depth=0');
  }
  if (settings.inodes && (settings.apparent || given.has('bytes'))) {
    settings.warnings.push('warning: options --apparent-size and -b are ineffective with --inodes');
  }
  if (settings.time !== undefined) {
    settings.timeStyle = /** @type {import('./time-text.js').TimeStyle} */ (timeStyleOf(timeStyleText, env));
  }
  settings.format ??= environmentFormat(env) ?? (isDu ? blocksOf(defaultBlockSize(env)) : HUMAN);
  if (settings.maxDepth === undefined) {
    if (isDu) settings.maxDepth = summarize ? 0 : Infinity;
    else if (settings.view === 'tree') settings.maxDepth = summarize ? 0 : 1;
    // -a asks for the files: at every depth, as du -a gives them, unless -d says otherwise.
    else settings.maxDepth = settings.all ? Infinity : 0;
  }
  if (linear) {
    if (settings.threads !== undefined) conflict('--linear', '--jobs');
    settings.threads = 1;
  }
  if (settings.top !== undefined && settings.view !== 'tree') {
    throw new UsageError('option --rows needs --tree');
  }
  if (settings.view !== 'lines') {
    const view = `--${settings.view}`;
    if (settings.nullLines) conflict('--null', view);
    if (settings.total) conflict('--total', view);
    if (given.has('threshold')) conflict('--threshold', view);
    for (const [option, key] of [
      ['--inodes', 'inodes'],
      ['--time', 'time'],
      ['--separate-dirs', 'separate-dirs'],
    ]) {
      if (given.has(key)) conflict(option, view);
    }
  }
  if (settings.files0From !== undefined && operands.length > 0) {
    throw new UsageError(`extra operand ${quote(operands[0])}\nfile operands cannot be combined with --files0-from`);
  }
  if (settings.files0From === undefined && operands.length === 0) settings.operands = ['.'];
  checkBrowseOptions(settings, operands);
  return /** @type {Settings} */ (settings);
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
    throw new UsageError(`extra operand ${quote(operands[0])}\na file loaded with --load is not scanned`);
  }
  if (operands.length > 1) {
    throw new UsageError(`extra operand ${quote(operands[1])}\none FILE is browsed or written at a time`);
  }
  if (settings.total) conflict('--total', settings.browse ? '--browse' : writes ? '--export' : '--load');
}

// The block size of du's environment: the first of the variables that is set; one that
// cannot be read gives du's default, as in du.
function environmentFormat(env) {
  const name = ['DU_BLOCK_SIZE', 'BLOCK_SIZE', 'BLOCKSIZE'].find((variable) => env[variable] !== undefined);
  if (name === undefined) return undefined;
  try {
    return parseBlockSize(env[name]);
  } catch (error) {
    if (!(error instanceof SizeSyntaxError)) throw error;
    return blocksOf(defaultBlockSize(env));
  }
}

function defaultBlockSize(env) {
  return env.POSIXLY_CORRECT !== undefined ? 512n : 1024n;
}

// The style of --time: --time-style, else TIME_STYLE (where a "posix-" prefix is dropped),
// else long-iso.
function timeStyleOf(text, env) {
  let spec = text;
  if (spec === undefined && env.TIME_STYLE !== undefined) {
    spec = env.TIME_STYLE.startsWith('posix-') ? env.TIME_STYLE.slice('posix-'.length) : env.TIME_STYLE;
  }
  if (spec === undefined) return { kind: 'long-iso' };
  if (spec.startsWith('+')) return { kind: 'format', format: spec.slice(1) };
  const matches = TIME_STYLES.filter((style) => spec !== '' && style.startsWith(spec));
  if (matches.includes(spec)) return { kind: spec };
  if (matches.length === 1) return { kind: matches[0] };
  throw new UsageError(
    `${matches.length > 1 ? 'ambiguous' : 'invalid'} argument ${quote(spec)} for ${quote('time style')}\n` +
      `Valid arguments are:\n${TIME_STYLES.map((style) => `  - ${quote(style)}\n`).join('')}`.replace(/\n$/, ''),
  );
}

const TIME_STYLES = ['full-iso', 'long-iso', 'iso'];

/** @returns {never} */
function conflict(first, second) {
  throw new UsageError(`options ${first} and ${second} cannot be combined`);
}

// du's complaints about a SIZE, naming the option as it was written; du gives no "Try" line
// after them.
function sizeArgument(parse, spelled, value) {
  try {
    return parse();
  } catch (error) {
    if (!(error instanceof SizeSyntaxError)) throw error;
    if (error.kind === 'minus-zero') throw new UsageError(`invalid --threshold argument '-0'`, { tryLine: false });
    if (error.kind === 'suffix') {
      throw new UsageError(`invalid suffix in ${spelled} argument '${value}'`, { tryLine: false });
    }
    if (error.kind === 'too-large')
      throw new UsageError(`${spelled} argument '${value}' too large`, { tryLine: false });
    throw new UsageError(`invalid ${spelled} argument '${value}'`, { tryLine: false });
  }
}

// A depth as du reads one: an integer (decimal, 0x hex, 0 octal) without a minus sign, at
// most 2^64 - 1; one beyond what a safe JavaScript integer holds means every depth.
function depthArgument(value) {
  let depth;
  try {
    depth = readInteger(value);
  } catch (error) {
    if (!(error instanceof SizeSyntaxError)) throw error;
    // du reads a depth up to the largest unsigned 64-bit integer.
    if (error.kind === 'too-large') {
      const literal = value.trim().replace(/^\+/, '');
      const big = /^0[0-7]+$/.test(literal) ? BigInt(`0o${literal.slice(1)}`) : BigInt(literal);
      if (big <= 2n ** 64n - 1n) depth = big;
    }
  }
  if (depth === undefined || /^\s*-/.test(value)) {
    throw new UsageError(`invalid maximum depth ${quote(value)}`, { goOn: true });
  }
  return depth;
}

function countArgument(value, what) {
  if (!/^[1-9][0-9]*$/.test(value) || !Number.isSafeInteger(Number(value))) {
    throw new UsageError(`invalid ${what} '${value}'`);
  }
  return Number(value);
}

// An argument among words, any unique beginning accepted, in GNU argmatch's words.
function wordArgument(value, words, option) {
  const exact = words.find(([word]) => word === value);
  if (exact) return exact[1];
  const matches = words.filter(([word]) => word.startsWith(value));
  if (matches.length > 0 && new Set(matches.map(([, meaning]) => meaning)).size === 1) return matches[0][1];
  const groups = new Map();
  for (const [word, meaning] of words) groups.set(meaning, [...(groups.get(meaning) ?? []), quote(word)]);
  const list = [...groups.values()].map((group) => `  - ${group.join(', ')}`).join('\n');
  const problem = matches.length > 1 ? 'ambiguous' : 'invalid';
  throw new UsageError(`${problem} argument ${quote(value)} for ${quote(option)}\nValid arguments are:\n${list}`);
}

function whenArgument(value, words, option) {
  return wordArgument(
    value,
    words.map((word) => [word, word]),
    option,
  );
}

/** The patterns of an -X file: one a line, trailing blanks and CR dropped, as du reads them. */
function excludePatterns(content) {
  const patterns = [];
  for (const line of content.split('\n')) {
    const pattern = line.replace(/[\t\n\v\f\r ]+$/, '');
    if (pattern !== '') patterns.push(pattern);
  }
  return patterns;
}

/**
 * Which long option a name (an abbreviation perhaps) stands for.
 * @returns {string | undefined} the key, or undefined when the name is unknown or ambiguous
 */
function resolveLongOption(name, flavour = 'dirtally') {
  const specs = flavour === 'du' ? DU_OPTIONS : OPTIONS;
  const [use] = readOptions([`--${name}=x`], specs).uses;
  if (use.problem === undefined) return use.key;
  if (/doesn't allow an argument/.test(use.problem)) return readOptions([`--${name}`], specs).uses[0].key;
  return undefined;
}

module.exports = {
  parseCommandLine,
  excludePatterns,
  resolveLongOption,
  OPTIONS,
  DU_OPTIONS,
  UsageError,
};
