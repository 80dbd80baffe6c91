'use strict';

// streamEntries on fs.promises: one walk, depth first in listing order, one system call at a
// time. It stands in for the engine's streamed walk until that is merged, with the same
// records, the same order and the same rules for what is counted (du's), so that the commands
// can be built and compared with GNU du before it exists. Memory: the listings of the
// directories on the current path.
const fs = require('node:fs');

const SLASH = 0x2f;

// Per SeenSet object (opaque to this walk), the dev:ino of everything met by earlier walks.
const seenKeysBySet = new WeakMap();

class AbortError extends Error {
  constructor(options) {
    super('The operation was aborted', options);
    this.code = 'ABORT_ERR';
    this.name = 'AbortError';
  }
}

function kindOf(stats) {
  if (stats.isDirectory()) return 'directory';
  if (stats.isFile()) return 'file';
  if (stats.isSymbolicLink()) return 'symlink';
  if (stats.isFIFO()) return 'fifo';
  if (stats.isSocket()) return 'socket';
  if (stats.isBlockDevice()) return 'blockDevice';
  return 'characterDevice';
}

function joinPath(parent, name) {
  let end = parent.length;
  while (end > 1 && parent[end - 1] === SLASH) end -= 1;
  const base = parent.subarray(0, end);
  const separator = base.length === 1 && base[0] === SLASH ? [] : [Buffer.from('/')];
  return Buffer.concat([base, ...separator, name]);
}

// fnmatch(3) without FNM_PATHNAME or FNM_PERIOD ('*' matches '/' and a leading '.'), as a
// regular expression over the characters of the name.
function patternRegExp(pattern) {
  let source = '';
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === '*') source += '[^]*';
    else if (c === '?') source += '[^]';
    else if (c === '\\' && i + 1 < pattern.length) source += escapeChar(pattern[++i]);
    else if (c === '[') {
      const bracket = readBracket(pattern, i);
      if (bracket === undefined) source += '\\[';
      else {
        source += bracket.source;
        i = bracket.end;
      }
    } else source += escapeChar(c);
  }
  return new RegExp(`^(?:${source})$`, 'u');
}

const CLASSES = {
  alpha: '\\p{L}',
  digit: '0-9',
  alnum: '\\p{L}0-9',
  upper: '\\p{Lu}',
  lower: '\\p{Ll}',
  space: '\\s',
  blank: ' \\t',
  punct: '!-\\/:-@\\[-`{-~',
  print: '\\P{Cc}',
  graph: '!-~\\u00a1-\\u{10ffff}',
  cntrl: '\\p{Cc}',
  xdigit: '0-9A-Fa-f',
};

function readBracket(pattern, start) {
  let i = start + 1;
  let negate = false;
  if (pattern[i] === '!' || pattern[i] === '^') {
    negate = true;
    i += 1;
  }
  let body = '';
  let first = true;
  for (; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === ']' && !first) return { source: `[${negate ? '^' : ''}${body}]`, end: i };
    first = false;
    if (c === '[' && pattern[i + 1] === ':') {
      const close = pattern.indexOf(':]', i + 2);
      const name = close === -1 ? undefined : pattern.slice(i + 2, close);
      if (name !== undefined && CLASSES[name] !== undefined) {
        body += CLASSES[name];
        i = close + 1;
        continue;
      }
    }
    if (c === '\\' && i + 1 < pattern.length) body += escapeClassChar(pattern[++i]);
    else if (c === '-' && body !== '' && pattern[i + 1] !== ']') body += '-';
    else body += escapeClassChar(c);
  }
  return undefined;
}

function escapeChar(c) {
  return /[\\^$.*+?()[\]{}|/-]/.test(c) ? `\\${c}` : c;
}

function escapeClassChar(c) {
  return /[\\\]^[-]/.test(c) ? `\\${c}` : c;
}

// du's matching: the whole path, and every tail of it that follows a '/'.
function makeExcluder(patterns) {
  if (patterns === undefined || patterns.length === 0) return () => false;
  const expressions = patterns.map(patternRegExp);
  return (pathBytes) => {
    const text = textOf(pathBytes);
    const tails = [text];
    for (let i = text.indexOf('/'); i !== -1; i = text.indexOf('/', i + 1)) tails.push(text.slice(i + 1));
    return tails.some((tail) => expressions.some((expression) => expression.test(tail)));
  };
}

// Characters of a path for matching: UTF-8 when it is valid, else one character per byte.
function textOf(bytes) {
  const text = bytes.toString('utf8');
  return Buffer.from(text, 'utf8').equals(bytes) ? text : bytes.toString('latin1');
}

function zeroCounts() {
  return { bytes: 0n, apparentBytes: 0n, diskBytes: 0n, files: 0, directories: 0, inodes: 0 };
}

function addCounts(into, from) {
  into.bytes += from.bytes;
  into.apparentBytes += from.apparentBytes;
  into.diskBytes += from.diskBytes;
  into.files += from.files;
  into.directories += from.directories;
  into.inodes += from.inodes;
}

function countsOfEntry(stats) {
  const directory = stats.isDirectory();
  return {
    bytes: stats.isFile() ? stats.size : 0n,
    apparentBytes: stats.size,
    diskBytes: stats.blocks * 512n,
    files: stats.isFile() ? 1 : 0,
    directories: directory ? 1 : 0,
    inodes: 1,
  };
}

function timesOf(stats) {
  return { mtimeNs: stats.mtimeNs, atimeNs: stats.atimeNs, ctimeNs: stats.ctimeNs };
}

function newestTimes(into, from) {
  for (const key of ['mtimeNs', 'atimeNs', 'ctimeNs']) if (from[key] > into[key]) into[key] = from[key];
}

function fsError(error, syscall, pathBytes, encoding) {
  const shown = encoding === 'buffer' ? pathBytes : pathBytes.toString('utf8');
  const wrapped = new Error(`${error.code}: ${error.message.replace(/^[A-Z]+: /, '').replace(/,.*$/, '')}`);
  wrapped.code = error.code;
  wrapped.errno = error.errno;
  wrapped.syscall = syscall;
  wrapped.path = shown;
  return wrapped;
}

async function readListing(pathBytes) {
  const dir = await fs.promises.opendir(pathBytes, { encoding: 'buffer', bufferSize: 256 });
  const names = [];
  try {
    for await (const entry of dir) names.push(entry.name);
  } finally {
    await dir.close().catch(() => {});
  }
  return names;
}

/**
 * @param {string | Buffer} path
 * @param {object} [options]
 * @returns {AsyncGenerator<object>}
 */
async function* streamEntries(path, options = {}) {
  const {
    signal,
    errors = 'reject',
    hardLinks = 'once',
    oneFileSystem = false,
    exclude,
    seen,
    followLinks = false,
    encoding = 'utf8',
    times = false,
    depth: depthLimit = Infinity,
    entries = 'all',
  } = options;
  const rootBytes = typeof path === 'string' ? Buffer.from(path, 'utf8') : Buffer.from(path);
  const shown = (bytes) => (encoding === 'buffer' ? bytes : bytes.toString('utf8'));
  const isExcluded = makeExcluder(exclude);
  let seenKeys;
  if (seen !== undefined) {
    seenKeys = seenKeysBySet.get(seen);
    if (seenKeys === undefined) seenKeysBySet.set(seen, (seenKeys = new Set()));
  } else if (followLinks) {
    seenKeys = new Set();
  }
  const linkKeys = new Set();
  const checkAbort = () => {
    if (signal?.aborted) throw new AbortError({ cause: signal.reason });
  };
  const failure = (error, syscall, pathBytes) => {
    const wrapped = fsError(error, syscall, pathBytes, encoding);
    if (errors === 'reject') throw wrapped;
    return { kind: 'error', error: wrapped };
  };
  // Whether an entry was met before (and is to count nothing); records it otherwise.
  const metBefore = (stats) => {
    const key = `${stats.dev}:${stats.ino}`;
    if (seenKeys !== undefined) {
      if (seenKeys.has(key)) return true;
      seenKeys.add(key);
      return false;
    }
    if (hardLinks === 'once' && !stats.isDirectory() && stats.nlink > 1n) {
      if (linkKeys.has(key)) return true;
      linkKeys.add(key);
    }
    return false;
  };
  const record = (frame, totals, own) => {
    const result = {
      path: shown(frame.path),
      name: shown(frame.name),
      kind: kindOf(frame.stats),
      depth: frame.depth,
      ...totals,
      own,
    };
    if (times) Object.assign(result, frame.times);
    return result;
  };

  checkAbort();
  if (isExcluded(rootBytes)) {
    yield {
      path: shown(rootBytes),
      name: shown(rootBytes),
      kind: 'directory',
      depth: 0,
      ...zeroCounts(),
      own: zeroCounts(),
      excluded: true,
    };
    return;
  }
  let rootStats;
  try {
    rootStats = await fs.promises.stat(rootBytes, { bigint: true });
  } catch (error) {
    throw fsError(error, 'stat', rootBytes, encoding);
  }
  if (metBefore(rootStats)) {
    yield {
      path: shown(rootBytes),
      name: shown(rootBytes),
      kind: kindOf(rootStats),
      depth: 0,
      ...zeroCounts(),
      own: zeroCounts(),
      alreadySeen: true,
    };
    return;
  }
  const rootFrame = { path: rootBytes, name: rootBytes, depth: 0, stats: rootStats };
  const open = async (frame) => {
    frame.totals = countsOfEntry(frame.stats);
    frame.own = countsOfEntry(frame.stats);
    frame.times = timesOf(frame.stats);
    frame.names = [];
    frame.index = 0;
    frame.ancestors = new Set(frame.parent ? frame.parent.ancestors : []);
    frame.ancestors.add(`${frame.stats.dev}:${frame.stats.ino}`);
    try {
      frame.names = await readListing(frame.path);
      return undefined;
    } catch (error) {
      return failure(error, 'opendir', frame.path);
    }
  };
  if (!rootStats.isDirectory()) {
    const counts = countsOfEntry(rootStats);
    rootFrame.times = timesOf(rootStats);
    yield record(rootFrame, counts, { ...counts });
    return;
  }
  const stack = [rootFrame];
  const problem = await open(rootFrame);
  if (problem) yield problem;
  const wanted = (depth) => depth <= depthLimit;

  while (stack.length > 0) {
    checkAbort();
    const frame = stack[stack.length - 1];
    if (frame.index >= frame.names.length) {
      stack.pop();
      if (wanted(frame.depth)) yield record(frame, { ...frame.totals }, { ...frame.own });
      if (frame.parent) {
        addCounts(frame.parent.totals, frame.totals);
        newestTimes(frame.parent.times, frame.times);
      }
      continue;
    }
    const name = frame.names[frame.index++];
    const childPath = joinPath(frame.path, name);
    if (isExcluded(childPath)) continue;
    let stats;
    try {
      stats = await fs.promises.lstat(childPath, { bigint: true });
      if (followLinks && stats.isSymbolicLink()) stats = await fs.promises.stat(childPath, { bigint: true });
    } catch (error) {
      yield failure(error, followLinks ? 'stat' : 'lstat', childPath);
      continue;
    }
    if (oneFileSystem && stats.dev !== rootStats.dev) continue;
    const child = { path: childPath, name, depth: frame.depth + 1, stats, parent: frame };
    if (stats.isDirectory()) {
      if (frame.ancestors.has(`${stats.dev}:${stats.ino}`)) continue;
      if (metBefore(stats)) continue;
      stack.push(child);
      const failed = await open(child);
      if (failed) yield failed;
      continue;
    }
    if (metBefore(stats)) continue;
    const counts = countsOfEntry(stats);
    addCounts(frame.totals, counts);
    addCounts(frame.own, counts);
    child.times = timesOf(stats);
    newestTimes(frame.times, child.times);
    if (entries === 'all' && wanted(child.depth)) yield record(child, counts, { ...counts });
  }
}

module.exports = { streamEntries };
