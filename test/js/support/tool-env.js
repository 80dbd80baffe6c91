'use strict';

// The environment for the system's own programs that tests run beside the add-on (du, g++, mount,
// mkfifo): without the sanitizer runtimes that sanitizer runs preload into Node.js, which would
// report the leaks of those programs themselves. Node.js children keep the full environment.
function toolEnv() {
  const env = { ...process.env };
  delete env.LD_PRELOAD;
  return env;
}

module.exports = { toolEnv };
