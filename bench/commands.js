'use strict';

// The package's commands, where the tree being benchmarked has them: a command's script is named
// by package.json's "bin"; one that is not there (an older tree) reads null and its rows are
// skipped. What a command accepts is tried on an empty directory, so rows for options it lacks are
// skipped.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { cleanEnv } = require('./clean_env');

function commandPath(modulePath, name) {
  try {
    const manifest = JSON.parse(fs.readFileSync(path.join(modulePath, 'package.json'), 'utf8'));
    const bin = typeof manifest.bin === 'string' ? { [manifest.name]: manifest.bin } : (manifest.bin ?? {});
    if (bin[name] === undefined) return null;
    const script = path.join(modulePath, bin[name]);
    return fs.existsSync(script) ? script : null;
  } catch {
    return null;
  }
}

const accepted = new Map();

/** Whether the command runs with `options` on `emptyDir` and exits with status 0. */
function commandAccepts(script, options, emptyDir) {
  const key = JSON.stringify([script, options, emptyDir]);
  if (!accepted.has(key)) {
    let ok = true;
    try {
      // Standard output a pipe: /dev/null opened for reading and writing, as 'ignore' gives it, is
      // what the commands take for a closed one.
      execFileSync(process.execPath, [script, ...options, emptyDir], {
        stdio: ['ignore', 'pipe', 'ignore'],
        env: cleanEnv(),
      });
    } catch {
      ok = false;
    }
    accepted.set(key, ok);
  }
  return accepted.get(key);
}

module.exports = { commandPath, commandAccepts };
