'use strict';

// streamEntries: every entry of a tree in du's order, as an async iterator. The arguments are
// checked here, before anything starts; the native stream then delivers packed batches of records
// (see src/binding/stream_entries_js.cpp for their layout), at most a few ahead of what this
// iterator has handed out: each batch is acknowledged when its records start to be handed out,
// and the stream stops working ahead while batches wait.
const addon = require('./load-addon.js').loadAddon();
const { internals } = require('./scan-folder.js');
const {
  invalidArgType,
  checkOneOf,
  checkCount,
  optionsObject,
  checkWalkOptions,
  checkOutputOptions,
  seenNativeOf,
  isAbortSignal,
  checkPatterns,
} = require('./walk-options.js');

const { rootOf, systemError, AbortError } = internals;

// Flags of the native startEntryStream.
const kReportErrors = 1;
const kHardLinksOnce = 2;
const kOneFileSystem = 4;
const kDirectoriesOnly = 8;
const kFollowLinks = 16;

const kRecordBytes = 32 + 8 * 20;
const kKinds = ['directory', 'file', 'symlink', 'fifo', 'socket', 'blockDevice', 'characterDevice', 'error'];
const kSyscalls = ['', 'opendir', 'scandir', 'lstat', 'stat'];
const kDirectoryKind = 0;
const kFileKind = 1;
const kErrorKind = 7;

function checkOptions(options) {
  options = optionsObject(options);
  const {
    signal,
    threads,
    errors,
    hardLinks,
    oneFileSystem,
    exclude,
    depth,
    entries,
    encoding,
    times,
    followLinks,
    seen,
  } = options;
  if (signal !== undefined && !isAbortSignal(signal)) {
    throw invalidArgType('options.signal', 'an instance of AbortSignal', signal);
  }
  checkWalkOptions({ threads, errors, hardLinks, oneFileSystem });
  const patterns = checkPatterns(exclude);
  checkCount('options.depth', depth, 0, true);
  checkOneOf('options.entries', entries, ['all', 'directories']);
  checkOutputOptions({ encoding, times, followLinks });
  const seenNative = seenNativeOf(seen);
  return {
    signal,
    threads,
    errors,
    hardLinks,
    oneFileSystem,
    exclude: patterns,
    depth,
    entries,
    encoding,
    times,
    followLinks,
    seenNative,
  };
}

const { isAscii } = require('node:buffer');

const kRecordWords = kRecordBytes / 4;

// Word views of a packed batch; the add-on makes each batch a Buffer of its own, aligned, but a
// copy serves if one ever is not.
function wordViews(records) {
  const aligned = records.byteOffset % 8 === 0 ? records : Buffer.from(records);
  return {
    u32: new Uint32Array(aligned.buffer, aligned.byteOffset, aligned.length / 4),
    u64: new BigUint64Array(aligned.buffer, aligned.byteOffset, aligned.length / 8),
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

// The paths of a batch: an ASCII batch (the common case) is made one string, sliced per record.
function pathReader(paths, asBuffer) {
  if (asBuffer) return (start, end) => Buffer.from(paths.subarray(start, end));
  if (isAscii(paths)) {
    const text = paths.toString('latin1');
    return (start, end) => text.slice(start, end);
  }
  return (start, end) => paths.toString('utf8', start, end);
}

// One packed batch, read a record at a time as the loop takes them, so a batch is never all
// objects at once.
class BatchReader {
  constructor(records, paths, root, settings) {
    this.count = records.length / kRecordBytes;
    const { u32, u64 } = wordViews(records);
    this.u32 = u32;
    this.u64 = u64;
    this.readPath = pathReader(paths, settings.encoding === 'buffer');
    this.displayRoot = settings.encoding === 'buffer' ? undefined : root.display;
    this.times = settings.times === true;
  }

  record(i) {
    const { u32, u64, readPath, displayRoot } = this;
    const at = i * kRecordWords;
    const word = at / 2;
    const kind = u32[at];
    const depth = u32[at + 1];
    const pathStart = u32[at + 2];
    const pathEnd = pathStart + u32[at + 3];
    const nameStart = pathStart + u32[at + 4];
    const path =
      depth === 0 && kind !== kErrorKind && displayRoot !== undefined ? displayRoot : readPath(pathStart, pathEnd);
    const name = nameStart === pathStart ? path : readPath(nameStart, pathEnd);
    if (kind === kErrorKind) return { kind: 'error', error: systemError(u32[at + 5], kSyscalls[u32[at + 6]], path) };
    const apparentBytes = total(u32, u64, word + 6);
    const diskBytes = total(u32, u64, word + 8);
    const files = count(u32, word + 10);
    const inodes = count(u32, word + 12);
    let bytes;
    let own;
    if (kind === kDirectoryKind) {
      bytes = total(u32, u64, word + 4);
      own = {
        bytes: total(u32, u64, word + 13),
        apparentBytes: total(u32, u64, word + 15),
        diskBytes: total(u32, u64, word + 17),
        files: count(u32, word + 19),
        inodes: count(u32, word + 20),
      };
    } else {
      // An entry that is not a directory is its own: the same counts.
      bytes = kind === kFileKind ? apparentBytes : 0n;
      own = { bytes, apparentBytes, diskBytes, files, inodes };
    }
    const record = {
      path,
      name,
      kind: kKinds[kind],
      depth,
      bytes,
      apparentBytes,
      diskBytes,
      files,
      directories: count(u32, word + 11),
      inodes,
      own,
    };
    if (this.times) {
      record.mtimeNs = BigInt.asIntN(64, u64[word + 21]);
      record.atimeNs = BigInt.asIntN(64, u64[word + 22]);
      record.ctimeNs = BigInt.asIntN(64, u64[word + 23]);
    }
    return record;
  }
}

// A packed batch of a stream that writes du's lines: its lines (a string, a character a byte:
// written as latin1 it gives the lines' bytes), cut where the few records it still hands over
// came (errors, the FILE's own, and any as shallow as asked for), so that the iterator hands out
// a string of lines, a record, more lines, in the stream's order.
class LineBatchReader {
  constructor(records, paths, lines, root, settings) {
    this.records = new BatchReader(records, paths, root, settings);
    this.lines = lines;
    this.count = 0;
    this.items = [];
    let written = 0;
    const { u32 } = this.records;
    for (let i = 0; i < this.records.count; i += 1) {
      const before = u32[i * kRecordWords + 7];
      if (before > written) this.items.push(lines.slice(written, before));
      written = before;
      this.items.push(i);
    }
    if (lines.length > written) this.items.push(lines.slice(written));
    this.count = this.items.length;
  }

  record(i) {
    const item = this.items[i];
    return typeof item === 'number' ? this.records.record(item) : item;
  }
}

const kDone = Object.freeze({ value: undefined, done: true });

// The iterator of one stream. The native stream starts at the first next(); it keeps the event
// loop alive only while a next() waits for it, so an iterator left alone lets the process exit.
class EntryIterator {
  #root;
  #settings;
  #handle;
  #acknowledge;
  #reader;
  #index = 0;
  #batches = [];
  #end; // undefined while running; then { error } or {}
  #waiter;
  #closed = false;
  #onAbort;

  constructor(root, settings) {
    this.#root = root;
    this.#settings = settings;
    const { signal } = settings;
    if (signal) {
      this.#onAbort = () => this.#abort();
      signal.addEventListener('abort', this.#onAbort, { once: true });
    }
  }

  [Symbol.asyncIterator]() {
    return this;
  }

  next() {
    if (this.#closed) {
      const { signal } = this.#settings;
      if (signal?.aborted && this.#end?.aborted) {
        this.#end = {};
        return Promise.reject(new AbortError(undefined, { cause: signal.reason }));
      }
      return Promise.resolve(kDone);
    }
    if (this.#settings.signal?.aborted) {
      this.#abort();
      return this.next();
    }
    if (this.#handle === undefined) this.#start();
    const record = this.#take();
    if (record !== undefined) return Promise.resolve({ value: record, done: false });
    if (this.#end !== undefined) return this.#finish();
    return new Promise((resolve, reject) => {
      this.#waiter = { resolve, reject };
      addon.holdEntryStream(this.#handle, true);
    });
  }

  return(value) {
    this.#close();
    return Promise.resolve({ value, done: true });
  }

  throw(error) {
    this.#close();
    return Promise.reject(error);
  }

  #start() {
    const s = this.#settings;
    const flags =
      (s.errors === 'report' ? kReportErrors : 0) |
      (s.hardLinks === 'once' ? kHardLinksOnce : 0) |
      (s.oneFileSystem ? kOneFileSystem : 0) |
      (s.entries === 'directories' ? kDirectoriesOnly : 0) |
      (s.followLinks ? kFollowLinks : 0);
    // The native side reaches the iterator only weakly: an iterator dropped unfinished is collected,
    // and its handle with it, which cancels the walk.
    const self = new WeakRef(this);
    const [ended, acknowledge, handle] = addon.startEntryStream(
      this.#root.bytes,
      s.threads ?? 0,
      flags,
      s.exclude ?? [],
      s.depth ?? Infinity,
      s.seenNative,
      // The scan's top and sortBy, which a stream does not use.
      Infinity,
      0,
      (batch) => {
        const stream = self.deref();
        if (stream !== undefined) stream.#onBatch(batch);
      },
      s.lineForm,
    );
    this.#handle = handle;
    this.#acknowledge = acknowledge;
    ended.then((outcome) => {
      const stream = self.deref();
      if (stream !== undefined) stream.#onEnd(outcome);
    });
  }

  // The next record held here, taking the next batch (and acknowledging it) when one is needed.
  #take() {
    while (this.#reader === undefined || this.#index >= this.#reader.count) {
      if (this.#batches.length === 0) return undefined;
      const [records, paths, lines] = this.#batches.shift();
      this.#reader =
        lines === undefined
          ? new BatchReader(records, paths, this.#root, this.#settings)
          : new LineBatchReader(records, paths, lines, this.#root, this.#settings);
      this.#index = 0;
      this.#acknowledge(true);
      addon.acknowledgeEntryBatch(this.#handle);
    }
    const record = this.#reader.record(this.#index);
    this.#index += 1;
    return record;
  }

  #onBatch(batch) {
    if (this.#closed) return;
    this.#batches.push(batch);
    this.#wake();
  }

  // The stream's end: true (completed), null (cancelled) or [errno, syscall, path] (failed).
  #onEnd(outcome) {
    if (this.#closed && this.#end !== undefined) return;
    if (Array.isArray(outcome)) {
      const [errorNumber, syscall, path] = outcome;
      const shown = this.#settings.encoding === 'buffer' ? path : path.toString('utf8');
      this.#end = { error: systemError(errorNumber, syscall, shown) };
    } else {
      this.#end = {};
    }
    this.#wake();
  }

  // Hands what arrived to a next() that waits for it.
  #wake() {
    const waiter = this.#waiter;
    if (waiter === undefined) return;
    const record = this.#take();
    if (record !== undefined) {
      this.#waiter = undefined;
      // Until the loop asks again, the stream keeps nothing alive.
      if (this.#end === undefined) addon.holdEntryStream(this.#handle, false);
      waiter.resolve({ value: record, done: false });
    } else if (this.#end !== undefined) {
      this.#waiter = undefined;
      this.#finish().then(waiter.resolve, waiter.reject);
    }
  }

  #finish() {
    const { error } = this.#end;
    this.#closed = true;
    this.#detach();
    if (error !== undefined) {
      this.#end = {};
      return Promise.reject(error);
    }
    return Promise.resolve(kDone);
  }

  #close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#reader = undefined;
    this.#batches = [];
    this.#detach();
    if (this.#handle !== undefined && this.#end === undefined) {
      this.#end = {};
      addon.cancelEntryStream(this.#handle);
    }
  }

  #abort() {
    if (this.#closed) return;
    const { signal } = this.#settings;
    this.#close();
    this.#end = { aborted: true };
    const waiter = this.#waiter;
    if (waiter !== undefined) {
      this.#waiter = undefined;
      this.#end = {};
      waiter.reject(new AbortError(undefined, { cause: signal.reason }));
    }
  }

  #detach() {
    const { signal } = this.#settings;
    if (signal && this.#onAbort) signal.removeEventListener('abort', this.#onAbort);
    this.#onAbort = undefined;
  }
}
Object.defineProperty(EntryIterator.prototype, Symbol.toStringTag, { value: 'EntryStream' });

function streamEntries(path, options) {
  const root = rootOf(path);
  const settings = checkOptions(options);
  if (Buffer.isBuffer(path) || path instanceof Uint8Array) settings.encoding ??= 'buffer';
  return new EntryIterator(root, settings);
}

/**
 * The command's form of streamEntries, not a public one: the stream writes du's lines itself, and
 * the iterator hands out strings of ready lines (a character a byte, to be written as latin1)
 * with, in their places, the records still needed beside them (errors, the FILE's own record,
 * and those at most `recordDepth` deep).
 * @param {Buffer} path
 * @param {object} options those of streamEntries
 * @param {{ operand: Buffer, measure: 'diskBytes' | 'apparentBytes' | 'inodes', separateDirs: boolean,
 *   all: boolean, maxDepth: number, threshold: bigint, nullLines: boolean, blockSize: bigint,
 *   autoscale: boolean, unitLetters: boolean, base: bigint, withB: boolean, recordDepth: number,
 *   time?: 'mtime' | 'atime' | 'ctime', timeStyle?: 'long-iso' | 'full-iso' | 'iso' }} form
 */
function streamDuLines(path, options, form) {
  const root = rootOf(path);
  const settings = checkOptions(options);
  settings.encoding ??= 'buffer';
  settings.lineForm = [
    form.operand,
    ['diskBytes', 'apparentBytes', 'inodes'].indexOf(form.measure),
    form.separateDirs ? 1 : 0,
    form.all ? 1 : 0,
    form.maxDepth,
    form.threshold,
    form.nullLines ? 1 : 0,
    form.blockSize,
    form.autoscale ? 1 : 0,
    form.unitLetters ? 1 : 0,
    Number(form.base),
    form.withB ? 1 : 0,
    form.recordDepth,
    [undefined, 'mtime', 'atime', 'ctime'].indexOf(form.time),
    ['long-iso', 'full-iso', 'iso'].indexOf(form.timeStyle ?? 'long-iso'),
  ];
  return new EntryIterator(root, settings);
}

module.exports = { streamEntries, streamDuLines };
