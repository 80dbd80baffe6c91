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

function checkOptions(options) {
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

function toFolderScan(raw, display) {
  raw.errors = raw.errors.map(([errorNumber, syscall, path]) => systemError(errorNumber, syscall, path));
  if (display !== undefined) {
    raw.path = display;
    raw.name = display;
  }
  return raw;
}

// A bad argument, like every other failure, rejects the Promise; nothing is thrown at the call.
function scanFolder(path, options) {
  try {
    return startScanning(path, options);
  } catch (error) {
    return Promise.reject(error);
  }
}

function startScanning(path, options) {
  const root = rootOf(path);
  const checked = checkOptions(options);
  const { signal, onProgress } = checked;
  if (signal?.aborted) return Promise.reject(new AbortError(undefined, { cause: signal.reason }));

  const flags =
    (checked.errors === 'report' ? kReportErrors : 0) |
    (checked.hardLinks === 'once' ? kHardLinksOnce : 0) |
    (checked.oneFileSystem ? kOneFileSystem : 0) |
    (checked.entries === 'all' ? kAllEntries : 0) |
    (checked.followLinks ? kFollowLinks : 0) |
    (checked.encoding === 'buffer' ? kBufferNames : 0) |
    (checked.times ? kTimes : 0);
  const [pending, handle] = addon.startScan(
    root.bytes,
    checked.threads ?? 0,
    flags,
    checked.patterns,
    checked.depth ?? 0,
    checked.seenNative,
    checked.top ?? Infinity,
    kSortOrders.indexOf(checked.sortBy ?? 'bytes'),
  );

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
      if (raw === null) throw new AbortError();
      if (Array.isArray(raw)) throw systemError(raw[0], raw[1], raw[2]);
      return toFolderScan(raw, checked.encoding === 'buffer' ? undefined : root.display);
    },
    (error) => {
      settle();
      throw error;
    },
  );
}

module.exports = { scanFolder, createSeenSet, SeenSet };

// What lib/stream-entries.js reads its path and reports its failures with.
module.exports.internals = { rootOf, systemError, AbortError };
