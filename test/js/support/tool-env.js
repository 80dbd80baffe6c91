'use strict';

// The environment for the system's own programs that tests run beside the add-on (du, g++, mount,
// mkfifo, tmux, chromium): without the sanitizer runtimes that sanitizer runs preload into
// Node.js, which would report the leaks of those programs themselves, or refuse to start as the
// runtime does not come first in their library list. Node.js children keep the full environment.
function toolEnv() {
  const env = { ...process.env };
  delete env.LD_PRELOAD;
  return env;
}

// The assignment that goes before Node.js in a shell command line that a tool runs in toolEnv()
// (tmux's pane): the sanitizer runtimes this process was started with, if any, for that Node.js
// alone. Empty without them.
function nodePreloadAssignment() {
  const preload = process.env.LD_PRELOAD;
  return preload ? `LD_PRELOAD='${preload.replace(/'/g, `'\\''`)}' ` : '';
}

module.exports = { toolEnv, nodePreloadAssignment };
