'use strict';

// A program a group of tests needs: missing, the group is skipped with one line naming the
// Debian package, unless CI is set to 'true', where a missing program fails the run.
const { spawnSync } = require('node:child_process');

/**
 * @param {string} program
 * @param {string} debianPackage
 * @returns {string | false} the `skip` option of a `describe`: false when the program is there
 */
function skipUnlessInstalled(program, debianPackage) {
  const found = spawnSync('sh', ['-c', `command -v ${program}`], { encoding: 'utf8' });
  if (found.status === 0) return false;
  if (process.env.CI === 'true') throw new Error(`${program} is needed in CI: apt-get install ${debianPackage}`);
  return `${program} is not installed (Debian package ${debianPackage})`;
}

/** The path of a program on PATH, or undefined. */
function programPath(program) {
  const found = spawnSync('sh', ['-c', `command -v ${program}`], { encoding: 'utf8' });
  return found.status === 0 ? found.stdout.trim() : undefined;
}

module.exports = { skipUnlessInstalled, programPath };
