'use strict';

// scanFolder and createSeenSet: the arguments are checked here, before anything starts, with the
// error classes and codes of Node.js (a bad argument rejects the Promise, as fs.promises does); the
// native scan gets plain values, copied from what was checked, and hands back plain values, which
// become the FolderScan objects and fs-like errors users see.
const { fileURLToPath } = require('node:url');
const util = require('node:util');
const addon = require('./load-addon.js').loadAddon();
const {
  invalidArgType,
  invalidArgValue,
  checkOneOf,
  checkCount,
  optionsObject,
  checkWalkOptions,
  checkOutputOptions,
  seenNativeOf,
  SeenSet,
  newSeenSet,
  isAbortSignal,
  checkPatterns,
} = require('./walk-options.js');

const kProgressIntervalMs = 100;

// Flags of the native startScan.
const kReportErrors = 1;
const kHardLinksOnce = 2;
const kOneFileSystem = 4;
const kAllEntries = 8;
const kFollowLinks = 16;
const kBufferNames = 32;
const kTimes = 64;
const kKeepTree = 128;
const kWithHandle = 256;

// The native sort orders, by option value.
const kSortOrders = ['bytes', 'apparentBytes', 'diskBytes', 'listing'];

class AbortError extends Error {
  /**
   * @param {string} [message]
   * @param {ErrorOptions} [options]
   */
  constructor(message = 'The operation was aborted', options = undefined) {
    super(message, options);
    this.code = 'ABORT_ERR';
    this.name = 'AbortError';
  }
}

let systemErrors;

/**
 * An error like those of fs.promises, from the error number a system call left.
 * @param {number} errorNumber
 * @param {string} syscall
 * @param {string | Buffer} path
 */
function systemError(errorNumber, syscall, path) {
  systemErrors ??= util.getSystemErrorMap();
  const [code, description] = systemErrors.get(-errorNumber) ?? ['UNKNOWN', 'unknown error'];
  const error = /** @type {import('../index.js').ScanError<string | Buffer>} */ (
    new Error(`${code}: ${description}, ${syscall} '${path}'`)
  );
  error.errno = -errorNumber;
  error.code = code;
  error.syscall = syscall;
  error.path = path;
  return error;
}

function createSeenSet() {
  return newSeenSet(addon.createSeenSet());
}

function isURL(value) {
  return (
    value instanceof URL ||
    (value != null &&
      typeof value.href === 'string' &&
      typeof value.protocol === 'string' &&
      value.auth === undefined &&
      value.path === undefined)
  );
}

// The bytes to open and the text results are named by.
function rootOf(path) {
  if (isURL(path)) path = fileURLToPath(path);
  if (typeof path === 'string') {
    if (path.includes('\u0000')) {
      throw invalidArgValue('path', 'must be a string, Uint8Array, or URL without null bytes', path);
    }
    return { bytes: Buffer.from(path, 'utf8'), display: path };
  }
  if (path instanceof Uint8Array) {
    const bytes = Buffer.isBuffer(path) ? path : Buffer.from(path.buffer, path.byteOffset, path.byteLength);
    if (bytes.includes(0)) {
      throw invalidArgValue('path', 'must be a string, Uint8Array, or URL without null bytes', path);
    }
    return { bytes, display: undefined };
  }
  throw invalidArgType('path', 'of type string or an instance of Buffer or URL', path);
}

let defaultOptions;

function checkOptions(options) {
  // A call without options, the common case, reuses the one check of no options (never changed).
  if (options === undefined) return (defaultOptions ??= Object.freeze(checkOptions({})));
  options = optionsObject(options);
  const { signal, threads, errors, hardLinks, oneFileSystem, exclude, depth, onProgress, seen } = options;
  const { entries, top, sortBy, times, followLinks, encoding } = options;
  if (signal !== undefined && !isAbortSignal(signal)) {
    throw invalidArgType('options.signal', 'an instance of AbortSignal', signal);
  }
  checkWalkOptions({ threads, errors, hardLinks, oneFileSystem });
  const patterns = checkPatterns(exclude);
  checkCount('options.depth', depth, 0, true);
  checkOneOf('options.entries', entries, ['directories', 'all']);
  checkCount('options.top', top, 1, true);
  checkOneOf('options.sortBy', sortBy, kSortOrders);
  checkOutputOptions({ encoding, times, followLinks });
  if (onProgress !== undefined && typeof onProgress !== 'function') {
    throw invalidArgType('options.onProgress', 'of type function', onProgress);
  }
  const seenNative = seenNativeOf(seen);
  return {
    signal,
    threads,
    errors,
    hardLinks,
    oneFileSystem,
    patterns,
    depth,
    onProgress,
    seenNative,
    entries,
    top,
    sortBy,
    times,
    followLinks,
    encoding,
  };
}

// The packed report of a scan (see src/binding/scan_result_js.cpp for its layout), made the
// FolderScan objects users see.
const kRecordWords = 35;
const kKinds = ['directory', 'file', 'symlink', 'fifo', 'socket', 'blockDevice', 'characterDevice'];
const kHasChildren = 1;
const kHasRest = 2;
const kSlash = 0x2f;

// Word views of the records; the add-on makes them a Buffer of its own, aligned, but a copy
// serves if one ever is not.
function recordViews(records) {
  const aligned = records.byteOffset % 8 === 0 ? records : Buffer.from(records);
  const { buffer, byteOffset, length } = aligned;
  return {
    u32: new Uint32Array(buffer, byteOffset, length / 4),
    u64: new BigUint64Array(buffer, byteOffset, length / 8),
    i64: new BigInt64Array(buffer, byteOffset, length / 8),
  };
}

// A 128-bit total at 64-bit word `word`, as a bigint.
function total(u32, u64, word) {
  const low = u64[word];
  return u32[2 * word + 2] === 0 && u32[2 * word + 3] === 0 ? low : (u64[word + 1] << 64n) | low;
}

function count(u32, word) {
  return u32[2 * word] + u32[2 * word + 1] * 0x100000000;
}

function copyOf(names, start, length) {
  const bytes = Buffer.allocUnsafe(length);
  names.copy(bytes, 0, start, start + length);
  return bytes;
}

// A child's path: its parent's, a slash unless that path is empty or ends in one, and its name.
function joinedBuffer(parent, names, start, length) {
  const slash = parent.length === 0 || parent[parent.length - 1] === kSlash ? 0 : 1;
  const bytes = Buffer.allocUnsafe(parent.length + slash + length);
  parent.copy(bytes, 0);
  if (slash === 1) bytes[parent.length] = kSlash;
  names.copy(bytes, parent.length + slash, start, start + length);
  return bytes;
}

function toFolderScan(raw, display, asBuffer, times) {
  const { records, names } = raw;
  const { u32, u64, i64 } = recordViews(records);
  const nodeCount = records.length / (8 * kRecordWords);
  // Names and their offsets are in UTF-16 units of the whole text, or bytes of Buffers.
  const text = asBuffer ? undefined : names;
  const nodes = new Array(nodeCount);
  const parentOf = new Float64Array(nodeCount);
  // The path each node's children join their names to: strings end in the slash already.
  const prefixes = new Array(nodeCount);
  for (let i = 0; i < nodeCount; i += 1) {
    const w = i * kRecordWords;
    const flags = u32[2 * w + 1];
    const nameStart = count(u32, w + 1);
    const nameLength = count(u32, w + 2);
    const firstChild = count(u32, w + 3);
    const childCount = count(u32, w + 4);
    let path;
    let name;
    if (asBuffer) {
      name = copyOf(names, nameStart, nameLength);
      path =
        i === 0
          ? copyOf(names, nameStart, nameLength)
          : joinedBuffer(prefixes[parentOf[i]], names, nameStart, nameLength);
      if (childCount !== 0) prefixes[i] = path;
    } else {
      const own = text.slice(nameStart, nameStart + nameLength);
      if (i === 0) {
        path = display ?? own;
        name = path;
        if (childCount !== 0) prefixes[i] = own === '' || own.endsWith('/') ? own : `${own}/`;
      } else {
        path = prefixes[parentOf[i]] + own;
        name = own;
        if (childCount !== 0) prefixes[i] = `${path}/`;
      }
    }
    for (let c = firstChild; c < firstChild + childCount; c += 1) parentOf[c] = i;
    const node = {
      path,
      name,
      kind: kKinds[u32[2 * w]],
      bytes: total(u32, u64, w + 5),
      apparentBytes: total(u32, u64, w + 7),
      diskBytes: total(u32, u64, w + 9),
      files: count(u32, w + 11),
      directories: count(u32, w + 12),
      inodes: count(u32, w + 13),
      own: {
        bytes: total(u32, u64, w + 14),
        apparentBytes: total(u32, u64, w + 16),
        diskBytes: total(u32, u64, w + 18),
        files: count(u32, w + 20),
        inodes: count(u32, w + 21),
      },
    };
    if ((flags & kHasRest) !== 0) {
      node.rest = {
        count: count(u32, w + 22),
        bytes: total(u32, u64, w + 23),
        apparentBytes: total(u32, u64, w + 25),
        diskBytes: total(u32, u64, w + 27),
        files: count(u32, w + 29),
        directories: count(u32, w + 30),
        inodes: count(u32, w + 31),
      };
    }
    if (times) {
      node.mtimeNs = i64[w + 32];
      node.atimeNs = i64[w + 33];
      node.ctimeNs = i64[w + 34];
    }
    node.errors =
      i === 0 && raw.errors !== undefined
        ? raw.errors.map(([errorNumber, syscall, at]) => systemError(errorNumber, syscall, at))
        : [];
    if ((flags & kHasChildren) !== 0) node.children = [];
    nodes[i] = node;
    if (i !== 0) nodes[parentOf[i]].children?.push(node);
  }
  const root = nodes[0];
  if (raw.excluded) root.excluded = true;
  else if (raw.alreadySeen) root.alreadySeen = true;
  return root;
}

// What the native scan settled with, as the FolderScan or the error users see.
function shapedScan(raw, root, checked, keep) {
  if (raw === null) throw new AbortError();
  if (Array.isArray(raw)) throw systemError(raw[0], raw[1], raw[2]);
  if (keep) return keep(raw);
  const asBuffer = checked.encoding === 'buffer';
  return toFolderScan(raw, asBuffer ? undefined : root.display, asBuffer, Boolean(checked.times));
}

// A bad argument, like every other failure, rejects the Promise; nothing is thrown at the call.
function scanFolder(path, options) {
  try {
    return startScanning(path, options);
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * `keep` (lib/finished-tree.js) asks for the tree to stay native and makes the raw result its own.
 * @param {((raw: any) => any) | undefined} [keep]
 */
function startScanning(path, options, keep = undefined) {
  const root = rootOf(path);
  let checked = checkOptions(options);
  // A root given as bytes is answered in bytes, as streamEntries does, unless told otherwise. A
  // copy: the checked options of a call without any are shared by every such call.
  if ((Buffer.isBuffer(path) || path instanceof Uint8Array) && checked.encoding === undefined)
    checked = { ...checked, encoding: 'buffer' };
  const { signal, onProgress } = checked;
  if (signal?.aborted) return Promise.reject(new AbortError(undefined, { cause: signal.reason }));

  const flags =
    (checked.errors === 'report' ? kReportErrors : 0) |
    (checked.hardLinks === 'once' ? kHardLinksOnce : 0) |
    (checked.oneFileSystem ? kOneFileSystem : 0) |
    (checked.entries === 'all' ? kAllEntries : 0) |
    (checked.followLinks ? kFollowLinks : 0) |
    (checked.encoding === 'buffer' ? kBufferNames : 0) |
    (checked.times ? kTimes : 0) |
    (keep ? kKeepTree : 0) |
    (signal !== undefined || onProgress !== undefined ? kWithHandle : 0);
  const started = addon.startScan(
    root.bytes,
    checked.threads ?? 0,
    flags,
    checked.patterns,
    checked.depth ?? 0,
    checked.seenNative,
    checked.top ?? Infinity,
    kSortOrders.indexOf(checked.sortBy ?? 'bytes'),
  );
  if ((flags & kWithHandle) === 0) return started.then((raw) => shapedScan(raw, root, checked, keep));
  const [pending, handle] = started;

  let settled = false;
  let timer;
  if (onProgress) {
    timer = setInterval(() => {
      if (settled) return;
      const [bytes, files, directories, apparentBytes, diskBytes] = addon.readScanProgress(handle);
      onProgress({ bytes, apparentBytes, diskBytes, files, directories });
    }, kProgressIntervalMs);
    timer.unref();
  }
  const onAbort = () => addon.cancelScan(handle);
  signal?.addEventListener('abort', onAbort, { once: true });

  const settle = () => {
    settled = true;
    if (timer !== undefined) clearInterval(timer);
    signal?.removeEventListener('abort', onAbort);
  };
  return pending.then(
    (raw) => {
      settle();
      if (signal?.aborted) throw new AbortError(undefined, { cause: signal.reason });
      return shapedScan(raw, root, checked, keep);
    },
    (error) => {
      settle();
      throw error;
    },
  );
}

module.exports = { scanFolder, createSeenSet, SeenSet };

// What lib/stream-entries.js reads its path and reports its failures with.
module.exports.internals = { rootOf, systemError, AbortError, startScanning };
