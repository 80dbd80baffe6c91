'use strict';

// A real terminal for a full-screen program: a tmux server of its own (its own socket, so the
// tests never meet another tmux), one window of a given size running a shell command. The
// screen is read with capture-pane; waiting is always for a condition on the screen or on the
// pane, polled, never for a length of time.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { toolEnv } = require('./tool-env.js');

let serial = 0;

class TmuxTerminal {
  /**
   * @param {string} command a shell command line
   * @param {{ columns?: number, rows?: number, cwd?: string }} options
   */
  constructor(command, { columns = 80, rows = 24, cwd } = {}) {
    serial += 1;
    this.socket = path.join(os.tmpdir(), `dirtally-tmux-${process.pid}-${serial}`);
    this.target = 'main';
    this.tmux([
      '-f',
      '/dev/null',
      'new-session',
      '-d',
      '-s',
      this.target,
      '-x',
      String(columns),
      '-y',
      String(rows),
      ...(cwd ? ['-c', cwd] : []),
      command,
    ]);
    this.tmux(['set-option', '-t', this.target, 'remain-on-exit', 'on']);
  }

  tmux(args) {
    return execFileSync('tmux', ['-S', this.socket, ...args], {
      encoding: 'utf8',
      env: { ...toolEnv(), TERM: 'xterm-256color' },
    });
  }

  /** The screen's lines, trailing spaces taken off. */
  screen() {
    return this.tmux(['capture-pane', '-p', '-t', this.target])
      .split('\n')
      .map((line) => line.trimEnd());
  }

  text() {
    return this.screen().join('\n');
  }

  /** One of tmux's format variables of the pane: alternate_on, cursor_flag, pane_dead, pane_pid. */
  pane(variable) {
    return this.tmux(['display-message', '-p', '-t', this.target, `#{${variable}}`]).trim();
  }

  keys(...keys) {
    this.tmux(['send-keys', '-t', this.target, ...keys]);
  }

  resize(columns, rows) {
    this.tmux(['resize-window', '-t', this.target, '-x', String(columns), '-y', String(rows)]);
  }

  /** Waits until `test(screenText)` holds; fails with the last screen after `limitMs`. */
  async waitFor(test, what, limitMs = 30_000) {
    const started = Date.now();
    for (;;) {
      const text = this.text();
      if (test(text)) return text;
      if (Date.now() - started > limitMs) throw new Error(`the screen never showed ${what}:\n${text}`);
      await new Promise((resolve) => setImmediate(resolve));
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  async waitForText(fragment, limitMs) {
    return this.waitFor((text) => text.includes(fragment), JSON.stringify(fragment), limitMs);
  }

  close() {
    try {
      this.tmux(['kill-server']);
    } catch {
      // The server is gone already.
    }
    fs.rmSync(this.socket, { force: true });
  }
}

module.exports = { TmuxTerminal };
