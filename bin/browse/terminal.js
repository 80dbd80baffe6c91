'use strict';

// The terminal taken over for a full-screen view and given back whatever ends the program: a
// normal end, Ctrl-C, SIGINT, SIGTERM, SIGHUP, an uncaught exception. Giving back is one
// synchronous write (raw mode off, cursor shown, the alternate screen left), so it happens even
// on the way out of a crash. Escape sequences of our own: the few a full-screen list needs are
// those every terminal since the VT100 (and xterm's alternate screen) knows; a curses library
// would bring a native build or a large dependency for them.
const fs = require('node:fs');

const ENTER = '\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J';
const LEAVE = '\x1b[0m\x1b[?25h\x1b[?1049l';

class Terminal {
  /**
   * @param {NodeJS.ReadStream} input a terminal
   * @param {NodeJS.WriteStream} output a terminal
   */
  constructor(input, output) {
    this.input = input;
    this.output = output;
    this.active = false;
    this.onSignal = (signal) => {
      this.restore();
      process.kill(process.pid, signal);
    };
    this.onExit = () => this.restore();
    this.onCrash = (error) => {
      this.restore();
      process.stderr.write(`dirtally: ${error && error.stack ? error.stack : error}\n`);
      process.exit(70);
    };
  }

  get columns() {
    return Math.max(this.output.columns || 80, 20);
  }

  get rows() {
    return Math.max(this.output.rows || 24, 6);
  }

  enter() {
    this.active = true;
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
      process.removeAllListeners(signal);
      process.once(signal, this.onSignal);
    }
    process.on('exit', this.onExit);
    process.on('uncaughtException', this.onCrash);
    process.on('unhandledRejection', this.onCrash);
    this.input.setRawMode(true);
    this.input.resume();
    this.write(ENTER);
  }

  write(text) {
    fs.writeSync(this.output.fd, text);
  }

  /** Gives the terminal back; safe to call more than once. */
  restore() {
    if (!this.active) return;
    this.active = false;
    try {
      this.input.setRawMode(false);
    } catch {
      // The terminal may already be gone (SIGHUP); nothing is left to restore then.
    }
    try {
      fs.writeSync(this.output.fd, LEAVE);
    } catch {
      // As above.
    }
  }

  /** Ends the takeover for good: the listeners go, the input is let go of. */
  close() {
    this.restore();
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.removeListener(signal, this.onSignal);
    process.removeListener('exit', this.onExit);
    process.removeListener('uncaughtException', this.onCrash);
    process.removeListener('unhandledRejection', this.onCrash);
    this.input.pause();
  }
}

module.exports = { Terminal };
