'use strict';

// du's lines for the records of a walk: the size (by the shown measure), the time with
// --time, a tab and the name as du writes it, in the order the records arrive (du's: the
// contents before their directory). A FILE always has its line; below it, directories have
// one, other entries only with -a, each down to --max-depth and only when it passes the
// threshold.
const { formatSize, meetsThreshold } = require('./size-text.js');
const { formatTime } = require('./time-text.js');
const { displayPath } = require('./display-path.js');
const { shownMeasure } = require('./shown-measure.js');

class DuLines {
  /** @param {import('./command-line.js').Settings} settings */
  constructor(settings) {
    this.settings = settings;
    this.measure = shownMeasure(settings);
    this.end = Buffer.from(settings.nullLines ? '\0' : '\n');
  }

  /** Whether the record of an entry gets a line. */
  wants(record) {
    // An entry counted before (another name of a file, a FILE met below an earlier one) has
    // no line, as in du.
    if (record.alreadySeen || record.excluded) return false;
    if (record.depth > this.settings.maxDepth) return false;
    if (record.depth === 0) return true;
    return record.kind === 'directory' || this.settings.all;
  }

  /** The value a record's line shows (and its threshold is checked against). */
  valueOf(record) {
    return this.measure(record, this.settings.separateDirs && record.kind === 'directory');
  }

  /**
   * @param {object} record a streamEntries record
   * @param {Buffer} operand the FILE as given
   * @returns {Buffer | undefined} its line, if it gets one
   */
  line(record, operand) {
    this.noteFile(record);
    if (!this.wants(record)) return undefined;
    const value = this.valueOf(record);
    if (!meetsThreshold(value, this.settings.threshold)) return undefined;
    const path = displayPath(operand, toBytes(record.path), record.depth);
    const own = this.settings.separateDirs && record.kind === 'directory';
    return this.format(value, this.timeOf(record, own), path);
  }

  /** Takes in a record of the stream, whoever writes its line: a FILE's time makes the -c line's. */
  noteFile(record) {
    if (record.depth === 0) this.newest = newer(this.newest, this.timeOf(record, false));
  }

  /**
   * How the stream is to write this FILE's lines itself, or undefined where only this module
   * makes them (a --time-style of +FORMAT): the one rule that picks who writes du's lines.
   * @param {Buffer} operand the FILE as given
   * @param {number} recordDepth the records at most this deep are wanted beside the lines
   */
  streamForm(operand, recordDepth) {
    const { settings } = this;
    if (settings.time !== undefined && settings.timeStyle.kind === 'format') return undefined;
    const { format } = settings;
    // --inodes without -h writes the plain count: blocks of one.
    const plainCount = settings.inodes && !format.autoscale;
    return {
      operand,
      measure: settings.inodes ? 'inodes' : settings.apparent ? 'apparentBytes' : 'diskBytes',
      separateDirs: settings.separateDirs,
      all: settings.all,
      maxDepth: settings.maxDepth,
      threshold: settings.threshold,
      nullLines: settings.nullLines,
      blockSize: plainCount ? 1n : format.blockSize,
      autoscale: format.autoscale,
      unitLetters: plainCount ? false : format.unitLetters,
      base: format.base,
      withB: format.withB,
      recordDepth,
      time: settings.time,
      timeStyle: settings.time === undefined ? undefined : settings.timeStyle.kind,
    };
  }

  /** The -c line: with --time, the newest time of all the FILEs. */
  totalLine(total) {
    return this.format(total, this.newest, Buffer.from('total'));
  }

  format(value, time, path) {
    const timeText = this.settings.time === undefined ? '' : `${formatTime(time ?? 0n, this.settings.timeStyle)}\t`;
    return Buffer.concat([Buffer.from(`${this.sizeText(value)}\t${timeText}`), path, this.end]);
  }

  // The time a line shows: of everything below the entry, or with -S of the directory and its
  // other entries only (the engine's own times).
  timeOf(record, own) {
    if (this.settings.time === undefined) return undefined;
    const key = `${this.settings.time}Ns`;
    return own && record.own?.[key] !== undefined ? record.own[key] : record[key];
  }

  sizeText(value) {
    const { format } = this.settings;
    if (this.settings.inodes && !format.autoscale) return String(value);
    return formatSize(value, format);
  }
}

function newer(a, b) {
  if (a === undefined) return b;
  if (b === undefined) return a;
  return a > b ? a : b;
}

function toBytes(text) {
  return typeof text === 'string' ? Buffer.from(text, 'utf8') : text;
}

module.exports = { DuLines };
