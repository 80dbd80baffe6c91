'use strict';

// The one place where the command meets the add-on: each FILE walked under du's rules for
// operands. A symbolic link given as FILE is measured as the link itself unless -D/-H or -L
// asks for its target; a file or directory reached through an earlier FILE counts nothing
// (du's rule, kept by one set of seen entries shared by every walk of the run, unless -l).
// du's lines come from streamEntries (every entry in du's order), a FILE's one line (-s) and
// --tree and --json from scanFolder's bounded tree.
const fs = require('node:fs');

/**
 * What became of one FILE before its walk.
 * @typedef {{ kind: 'walk', followed: boolean }
 *   | { kind: 'link', record: object }
 *   | { kind: 'counted-before' }
 *   | { kind: 'failed', error: Error, noReason?: boolean }} Start
 */

/** The add-on's functions, loaded only when something is to be measured; the stream's module at its first use. */
function loadEngine() {
  const api = require('../../index.js');
  if (typeof api.scanFolder !== 'function' || typeof api.createSeenSet !== 'function') {
    throw new Error('dirtally: the add-on found has no scanFolder; rebuild it with `npm install`');
  }
  const stream = () => require('../../lib/stream-entries.js');
  return {
    scanFolder: api.scanFolder,
    createSeenSet: api.createSeenSet,
    /** @type {typeof import('../../lib/stream-entries.js').streamEntries} */
    streamEntries: (path, options) => stream().streamEntries(path, options),
    /** @type {typeof import('../../lib/stream-entries.js').streamDuLines} */
    streamDuLines: (path, options, form) => stream().streamDuLines(path, options, form),
  };
}

class Measurer {
  /**
   * @param {{ scanFolder: Function, createSeenSet: Function, streamEntries: Function, streamDuLines: Function }} engine
   * @param {import('./command-line.js').Settings} settings
   * @param {number} operandCount how many FILEs the run has: one alone needs no seen set
   */
  constructor(engine, settings, operandCount) {
    this.engine = engine;
    this.settings = settings;
    const shareSeen = !settings.countLinks && (operandCount > 1 || settings.dereference);
    this.seen = shareSeen ? engine.createSeenSet() : undefined;
    // Operands this module checks itself (links as links, files), by device and inode: the
    // add-on's set records what its walks meet.
    this.operandsMet = shareSeen ? new Set() : undefined;
    this.isExcluded =
      settings.excludes.length === 0 ? () => false : require('./exclude-match.js').excluder(settings.excludes);
  }

  /**
   * @param {Buffer} operand
   * @returns {Promise<Start>}
   */
  async start(operand) {
    const follow = this.settings.dereferenceArgs || this.settings.dereference;
    // Synchronous: fs.promises would start libuv's threads and load its modules for one call.
    let stats;
    try {
      stats = fs.lstatSync(operand, { bigint: true });
    } catch (error) {
      return { kind: 'failed', error };
    }
    const followed = follow && stats.isSymbolicLink();
    if (followed) {
      try {
        stats = fs.statSync(operand, { bigint: true });
      } catch (error) {
        // du names a dangling link without a reason: its walker has no error number for one.
        return { kind: 'failed', error, noReason: error.code === 'ENOENT' };
      }
    }
    if (stats.isSymbolicLink()) {
      if (this.isExcluded(operand)) return { kind: 'counted-before' };
      if (this.alreadyMet(stats)) return { kind: 'counted-before' };
      return { kind: 'link', record: linkRecord(operand, stats, this.wantsTimes()) };
    }
    if (!stats.isDirectory() && this.alreadyMet(stats)) return { kind: 'counted-before' };
    return { kind: 'walk', followed };
  }

  alreadyMet(stats) {
    if (this.operandsMet === undefined) return false;
    const key = `${stats.dev}:${stats.ino}`;
    if (this.operandsMet.has(key)) return true;
    this.operandsMet.add(key);
    return false;
  }

  /**
   * Every entry of the FILE in du's order (see streamEntries); given a line form, du's lines
   * written by the stream, with the records they leave out (see streamDuLines).
   */
  stream(operand, { depth, entries, lineForm }) {
    const options = { ...this.commonOptions(), depth, entries, times: this.wantsTimes() };
    if (lineForm !== undefined) return this.engine.streamDuLines(operand, options, lineForm);
    return this.engine.streamEntries(operand, options);
  }

  /**
   * The FILE's bounded tree (see scanFolder); never rejects.
   * @param {Buffer} operand
   * @param {{ onProgress?: (progress: object) => void, top?: number, times?: boolean }} options
   */
  async scan(operand, { onProgress, top, times = false }) {
    /** @type {Record<string, unknown>} */
    const options = {
      ...this.commonOptions(),
      depth: this.settings.maxDepth,
      entries: this.settings.view === 'tree' || this.settings.all ? 'all' : 'directories',
      sortBy: this.settings.apparent ? 'apparentBytes' : 'diskBytes',
    };
    if (top !== undefined) options.top = top;
    if (onProgress !== undefined) options.onProgress = onProgress;
    if (times) options.times = true;
    try {
      const scan = await this.engine.scanFolder(operand, options);
      if (scan.alreadySeen || scan.excluded) return { kind: 'counted-before', scan };
      return { kind: 'measured', scan, errors: scan.errors };
    } catch (error) {
      return { kind: 'failed', error };
    }
  }

  wantsTimes() {
    return this.settings.time !== undefined;
  }

  commonOptions() {
    const { settings } = this;
    const options = {
      errors: settings.strict ? 'reject' : 'report',
      hardLinks: settings.countLinks ? 'each' : 'once',
      oneFileSystem: settings.oneFileSystem,
      exclude: settings.excludes,
      followLinks: settings.dereference,
      encoding: 'buffer',
    };
    if (settings.threads !== undefined) options.threads = settings.threads;
    if (this.seen !== undefined) options.seen = this.seen;
    return options;
  }
}

// A symbolic link measured as itself, as du measures one given as FILE: its own blocks and
// the length of its target. Its fields are those of a record of the stream: times only when
// asked for, and an own share without a count of directories.
function linkRecord(operand, stats, withTimes) {
  const own = { bytes: 0n, apparentBytes: stats.size, diskBytes: stats.blocks * 512n, files: 0, inodes: 1 };
  const record = { path: operand, name: operand, kind: 'symlink', depth: 0, ...own, directories: 0, own };
  if (!withTimes) return record;
  return { ...record, mtimeNs: stats.mtimeNs, atimeNs: stats.atimeNs, ctimeNs: stats.ctimeNs };
}

module.exports = { loadEngine, Measurer };
