'use strict';

// The one place where the command meets the add-on: each FILE measured with scanFolder under
// du's rules for operands. A symbolic link given as FILE is measured as the link itself
// unless --dereference-args asks for its target (scanFolder follows a root link); a file or
// directory reached through an earlier FILE counts nothing (du's rule, kept by one set of
// seen entries shared by every scan of the run, unless --count-links).
const fs = require('node:fs');

/**
 * What became of one FILE.
 * @typedef {{ kind: 'measured', scan: object, errors: Error[] }
 *   | { kind: 'counted-before', scan: object, errors?: undefined }
 *   | { kind: 'failed', error: Error }} Outcome
 * `scan` has the fields of scanFolder's FolderScan; a link measured as itself has
 * `symbolicLink: true` and no files or directories.
 */

/** The add-on's functions, loaded only when something is to be measured. */
function loadEngine() {
  const { scanFolder, createSeenSet } = require('../../index.js');
  if (typeof scanFolder !== 'function' || typeof createSeenSet !== 'function') {
    throw new Error('dirtally: the add-on found has no scanFolder; rebuild it with `npm install`');
  }
  return { scanFolder, createSeenSet };
}

class Measurer {
  /**
   * @param {{ scanFolder: Function, createSeenSet: Function }} engine
   * @param {import('./command-line.js').Settings} settings
   * @param {number} operandCount how many FILEs the run has: one alone needs no seen set
   * @param {((progress: import('../../index').ScanProgress) => void) | undefined} onProgress
   */
  constructor(engine, settings, operandCount, onProgress) {
    this.engine = engine;
    this.settings = settings;
    this.onProgress = onProgress;
    const shareSeen = !settings.countLinks && operandCount > 1;
    this.seen = shareSeen ? engine.createSeenSet() : undefined;
    // Operands this module measures or checks itself (links as links, files), by device and
    // inode: the add-on's set records what its walks meet.
    this.operandsMet = shareSeen ? new Set() : undefined;
  }

  /**
   * @param {string | Buffer} operand
   * @returns {Promise<Outcome>} never rejects
   */
  async measure(operand) {
    let stats;
    try {
      stats = this.settings.dereferenceArgs ? undefined : await fs.promises.lstat(operand, { bigint: true });
    } catch (error) {
      return { kind: 'failed', error };
    }
    if (stats && !stats.isDirectory() && this.alreadyMet(stats)) {
      return { kind: 'counted-before', scan: { ...emptyScan(operand, stats.isSymbolicLink()), alreadySeen: true } };
    }
    if (stats?.isSymbolicLink()) return { kind: 'measured', scan: linkScan(operand, stats), errors: [] };

    try {
      const scan = await this.engine.scanFolder(operand, this.scanOptions());
      if (scan.alreadySeen) return { kind: 'counted-before', scan };
      return { kind: 'measured', scan, errors: scan.errors };
    } catch (error) {
      return { kind: 'failed', error };
    }
  }

  alreadyMet(stats) {
    if (this.operandsMet === undefined) return false;
    const key = `${stats.dev}:${stats.ino}`;
    if (this.operandsMet.has(key)) return true;
    this.operandsMet.add(key);
    return false;
  }

  scanOptions() {
    const { settings } = this;
    const options = {
      errors: settings.strict ? 'reject' : 'report',
      hardLinks: settings.countLinks ? 'each' : 'once',
      oneFileSystem: settings.oneFileSystem,
      exclude: settings.excludes,
      depth: settings.maxDepth,
    };
    if (settings.threads !== undefined) options.threads = settings.threads;
    if (this.seen !== undefined) options.seen = this.seen;
    if (this.onProgress !== undefined) options.onProgress = this.onProgress;
    return options;
  }
}

function displayName(operand) {
  return typeof operand === 'string' ? operand : operand.toString('utf8');
}

// A symbolic link measured as itself, as du measures one given as FILE: its own blocks and
// the length of its target.
function linkScan(operand, stats) {
  return {
    ...emptyScan(operand, true),
    apparentBytes: stats.size,
    diskBytes: stats.blocks * 512n,
  };
}

function emptyScan(operand, symbolicLink) {
  const scan = {
    path: displayName(operand),
    bytes: 0n,
    apparentBytes: 0n,
    diskBytes: 0n,
    files: 0,
    directories: 0,
    errors: [],
  };
  if (symbolicLink) scan.symbolicLink = true;
  return scan;
}

module.exports = { loadEngine, Measurer };
