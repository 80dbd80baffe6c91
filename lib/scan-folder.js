'use strict';

// scanFolder and createSeenSet: the arguments are checked here, before anything starts, with the
// error classes and codes of Node.js (a bad argument rejects the Promise, as fs.promises does); the
// native scan gets plain values, copied from what was checked, and hands back plain values, which
// become the FolderScan objects and fs-like errors users see.
const { fileURLToPath } = require('node:url');
const util = require('node:util');
const addon = require('./load-addon.js').loadAddon();

const kInternal = Symbol('dirtally.internal');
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

// What Node.js writes after "Received" in its argument errors.
function describeReceived(value) {
  if (value == null) return ` Received ${value}`;
  if (typeof value === 'function') return ` Received function ${value.name}`;
  if (typeof value === 'object') {
    if (value.constructor && value.constructor.name) return ` Received an instance of ${value.constructor.name}`;
    return ` Received ${util.inspect(value, { depth: -1 })}`;
  }
  let shown = util.inspect(value, { colors: false });
  if (shown.length > 28) shown = `${shown.slice(0, 25)}...`;
  return ` Received type ${typeof value} (${shown})`;
}

function subject(name) {
  return name.includes('.') || name.includes('[') ? 'property' : 'argument';
}

function withCode(error, code) {
  Object.defineProperty(error, 'code', { value: code, enumerable: false, writable: true, configurable: true });
  // Node.js shows the code in the name part of the stack, as in "TypeError [ERR_X]: ...".
  error.stack = error.stack.replace(/^(\w+)/, `$1 [${code}]`);
  return error;
}

function invalidArgType(name, expected, value) {
  return withCode(
    new TypeError(`The "${name}" ${subject(name)} must be ${expected}.${describeReceived(value)}`),
    'ERR_INVALID_ARG_TYPE',
  );
}

function invalidArgValue(name, reason, value, ErrorClass = TypeError) {
  let shown = util.inspect(value);
  if (shown.length > 128) shown = `${shown.slice(0, 128)}...`;
  return withCode(
    new ErrorClass(`The ${subject(name)} '${name}' ${reason}. Received ${shown}`),
    'ERR_INVALID_ARG_VALUE',
  );
}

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

// An opaque record of the files and directories that scans given it have met. Only createSeenSet
// makes one.
class SeenSet {
  #native;

  constructor(token, native) {
    if (token !== kInternal) throw new TypeError('Illegal constructor');
    this.#native = native;
  }

  static nativeOf(value) {
    return value !== null && typeof value === 'object' && #native in value ? value.#native : undefined;
  }
}
Object.defineProperty(SeenSet.prototype, Symbol.toStringTag, { value: 'SeenSet' });

function createSeenSet() {
  return new SeenSet(kInternal, addon.createSeenSet());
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

const abortedGetter = /** @type {() => boolean} */ (
  Object.getOwnPropertyDescriptor(AbortSignal.prototype, 'aborted')?.get
);

// A real AbortSignal, not a proxy of one: its own getter accepts it (it refuses look-alikes).
function isAbortSignal(value) {
  if (value === null || typeof value !== 'object' || util.types.isProxy(value)) return false;
  try {
    Reflect.apply(abortedGetter, value, []);
    return true;
  } catch {
    return false;
  }
}

// The patterns as a plain array of strings, each read once: holes and proxies are refused, and
// what the native scan gets is exactly what was checked.
function checkPatterns(exclude) {
  if (exclude === undefined) return [];
  if (!Array.isArray(exclude) || util.types.isProxy(exclude)) {
    throw invalidArgType('options.exclude', 'an instance of Array', exclude);
  }
  const patterns = [];
  for (let index = 0; index < exclude.length; index++) {
    const name = `options.exclude[${index}]`;
    const pattern = exclude[index];
    // A Uint8Array holds a pattern's exact bytes, for names that are not UTF-8.
    if (pattern instanceof Uint8Array) {
      if (pattern.includes(0)) throw invalidArgValue(name, 'must be bytes without null bytes', pattern);
      patterns.push(Buffer.from(pattern.buffer, pattern.byteOffset, pattern.byteLength));
      continue;
    }
    if (typeof pattern !== 'string') throw invalidArgType(name, 'of type string or an instance of Uint8Array', pattern);
    if (pattern.includes('\u0000')) throw invalidArgValue(name, 'must be a string without null bytes', pattern);
    patterns.push(pattern);
  }
  return patterns;
}

function checkOneOf(name, value, allowed) {
  if (value === undefined || allowed.includes(value)) return;
  const list = allowed.map((item) => `'${item}'`).join(', ');
  throw invalidArgValue(name, `must be one of: ${list}`, value);
}

function checkCount(name, value, least, infinityAllowed) {
  if (value === undefined) return;
  if (typeof value !== 'number') throw invalidArgType(name, 'of type number', value);
  if (infinityAllowed && value === Infinity) return;
  if (!Number.isSafeInteger(value) || value < least) {
    const bound = infinityAllowed ? `an integer >= ${least} or Infinity` : `an integer >= ${least}`;
    throw invalidArgValue(name, `must be ${bound}`, value, RangeError);
  }
}

function checkOptions(options) {
  if (options === undefined || options === null) options = {};
  if (typeof options !== 'object' || Array.isArray(options)) {
    throw invalidArgType('options', 'of type object', options);
  }
  const { signal, threads, errors, hardLinks, oneFileSystem, exclude, depth, onProgress, seen } = options;
  const { entries, top, sortBy, times, followLinks, encoding } = options;
  if (signal !== undefined && !isAbortSignal(signal)) {
    throw invalidArgType('options.signal', 'an instance of AbortSignal', signal);
  }
  checkCount('options.threads', threads, 1, false);
  checkOneOf('options.errors', errors, ['reject', 'report']);
  checkOneOf('options.hardLinks', hardLinks, ['each', 'once']);
  if (oneFileSystem !== undefined && typeof oneFileSystem !== 'boolean') {
    throw invalidArgType('options.oneFileSystem', 'of type boolean', oneFileSystem);
  }
  const patterns = checkPatterns(exclude);
  checkCount('options.depth', depth, 0, true);
  checkOneOf('options.entries', entries, ['directories', 'all']);
  checkCount('options.top', top, 1, true);
  checkOneOf('options.sortBy', sortBy, kSortOrders);
  checkOneOf('options.encoding', encoding, ['utf8', 'buffer']);
  for (const [name, value] of [
    ['options.times', times],
    ['options.followLinks', followLinks],
  ]) {
    if (value !== undefined && typeof value !== 'boolean') throw invalidArgType(name, 'of type boolean', value);
  }
  if (onProgress !== undefined && typeof onProgress !== 'function') {
    throw invalidArgType('options.onProgress', 'of type function', onProgress);
  }
  let seenNative;
  if (seen !== undefined) {
    seenNative = SeenSet.nativeOf(seen);
    if (seenNative === undefined) throw invalidArgType('options.seen', 'an instance of SeenSet', seen);
  }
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

// The argument checks and error makers, shared with lib/stream-entries.js.
module.exports.internals = { rootOf, checkOneOf, checkCount, invalidArgType, invalidArgValue, systemError, AbortError };
