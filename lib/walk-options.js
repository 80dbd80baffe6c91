'use strict';

// The options scanFolder and streamEntries both take, checked alike: the same value gets the same
// error (class, code and message, those of Node.js) from either function.
const util = require('node:util');

const kInternal = Symbol('dirtally.internal');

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

function checkBoolean(name, value) {
  if (value !== undefined && typeof value !== 'boolean') throw invalidArgType(name, 'of type boolean', value);
}

// The options object; none at all (undefined or null) is an empty one.
function optionsObject(options) {
  if (options === undefined || options === null) return {};
  if (typeof options !== 'object' || Array.isArray(options)) {
    throw invalidArgType('options', 'of type object', options);
  }
  return options;
}

// How the walk runs: its threads, what an error does, how hard links count, whether it stays on
// one file system.
function checkWalkOptions({ threads, errors, hardLinks, oneFileSystem }) {
  checkCount('options.threads', threads, 1, false);
  checkOneOf('options.errors', errors, ['reject', 'report']);
  checkOneOf('options.hardLinks', hardLinks, ['each', 'once']);
  checkBoolean('options.oneFileSystem', oneFileSystem);
}

// What an entry is reported with: its names' encoding, its times; and whether links are followed.
function checkOutputOptions({ encoding, times, followLinks }) {
  checkOneOf('options.encoding', encoding, ['utf8', 'buffer']);
  checkBoolean('options.times', times);
  checkBoolean('options.followLinks', followLinks);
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

function newSeenSet(native) {
  return new SeenSet(kInternal, native);
}

// The native set behind options.seen, or undefined when there is none.
function seenNativeOf(seen) {
  if (seen === undefined) return undefined;
  const native = SeenSet.nativeOf(seen);
  if (native === undefined) throw invalidArgType('options.seen', 'an instance of SeenSet', seen);
  return native;
}

// Read when a signal is first given: the global AbortSignal is made when first touched, which
// a run without one need not pay for.
/** @type {(() => boolean) | undefined} */
let abortedGetter;

// A real AbortSignal, not a proxy of one: its own getter accepts it (it refuses look-alikes).
function isAbortSignal(value) {
  if (value === null || typeof value !== 'object' || util.types.isProxy(value)) return false;
  abortedGetter ??= /** @type {() => boolean} */ (
    Object.getOwnPropertyDescriptor(AbortSignal.prototype, 'aborted')?.get
  );
  try {
    Reflect.apply(/** @type {() => boolean} */ (abortedGetter), value, []);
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
module.exports = {
  isAbortSignal,
  checkPatterns,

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
};
