'use strict';

// The running count on standard error while walks take long: "Scanning: 123456 entries,
// 1.2G so far". Drawn only on a terminal, only once the command has run for about half a
// second (a quick run shows nothing at all), redrawn in place, and erased before anything
// else is written and when the command ends, so it never stays in the output.
const { formatSize, HUMAN } = require('./size-text.js');

// DIRTALLY_PROGRESS_DELAY_MS sets another delay, for tests that must not depend on how fast a
// machine runs: 0 shows the count at once, a long one keeps any run quick.
const DELAY_MS = Number(process.env.DIRTALLY_PROGRESS_DELAY_MS || 500);
const CLEAR_LINE = '\r\x1b[K';

class ProgressLine {
  /**
   * @param {{ write(text: string): unknown, columns?: number }} stream a terminal
   * @param {{ delayMs?: number }} [options]
   */
  constructor(stream, { delayMs = DELAY_MS } = {}) {
    this.stream = stream;
    this.shown = false;
    this.due = false;
    // Counts of the FILEs done, and of the one being walked.
    this.done = { entries: 0, bytes: 0n };
    this.current = { entries: 0, bytes: 0n };
    this.timer = setTimeout(() => {
      this.due = true;
      this.draw();
    }, delayMs);
    this.timer.unref();
  }

  /** The latest counts of the walk in progress: bytes in the measure the command prints. */
  update({ bytes, files, directories }) {
    this.current = { entries: files + directories, bytes };
    this.draw();
  }

  /** The walk in progress has ended with these totals. */
  finishOne({ entries, bytes }) {
    this.done = { entries: this.done.entries + entries, bytes: this.done.bytes + bytes };
    this.current = { entries: 0, bytes: 0n };
  }

  /** Takes the line away, so that other output starts on a clean line; the next update draws it again. */
  clear() {
    if (!this.shown) return;
    this.stream.write(CLEAR_LINE);
    this.shown = false;
  }

  /** Takes the line away for good. */
  stop() {
    clearTimeout(this.timer);
    this.due = false;
    this.clear();
  }

  draw() {
    if (!this.due) return;
    const entries = this.done.entries + this.current.entries;
    const bytes = formatSize(this.done.bytes + this.current.bytes, HUMAN);
    const text = `Scanning: ${entries} entries, ${bytes} so far`;
    const width = Math.max((this.stream.columns ?? 80) - 1, 1);
    this.stream.write(`${CLEAR_LINE}${text.slice(0, width)}`);
    this.shown = true;
  }
}

module.exports = { ProgressLine };
