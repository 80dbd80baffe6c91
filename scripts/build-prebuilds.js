#!/usr/bin/env node
'use strict';

// Builds the prebuilt binaries that ship in the package, prebuilds/<platform>-<arch>/dirtally.glibc.node
// (the layout and tags node-gyp-build reads; Node-API 8, so one binary serves every Node.js from 20 on),
// each in its own build tree build-prebuild/<platform>-<arch>/, apart from the development build in
// build/. Usage: build-prebuilds.js [linux-x64] [linux-arm64]; with no argument, every target below,
// which must be what package.json "cpu" lists. The previous prebuilds/ is replaced, so only what was
// built here ships. A target whose cross compiler is missing is skipped with a line naming its
// Debian package when no target was named, except under CI, which builds them all (a release is
// packed there); a target named on the command line is always built.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');

// For each target, the CMake toolchain file used when the host is another CPU, and the compiler it
// names, with its Debian package.
const TARGETS = {
  'linux-x64': { arch: 'x64', crossToolchain: null },
  'linux-arm64': {
    arch: 'arm64',
    crossToolchain: path.join(ROOT, 'cmake', 'aarch64-linux-gnu.cmake'),
    crossCompiler: { command: 'aarch64-linux-gnu-g++', debianPackage: 'g++-aarch64-linux-gnu' },
  },
};
const inCi = Boolean(process.env.CI) && process.env.CI !== 'false';

/**
 * @param {string} message
 * @returns {never}
 */
function fail(message) {
  console.error(`build-prebuilds: ${message}`);
  process.exit(1);
}

/** @param {string} command */
function onPath(command) {
  return (process.env.PATH ?? '').split(path.delimiter).some((dir) => dir && fs.existsSync(path.join(dir, command)));
}

/** The path of cmake-js's command, or a failure that says how to get it. */
function cmakeJsCommand() {
  try {
    return require.resolve('cmake-js/bin/cmake-js');
  } catch {
    return fail('cmake-js, which builds the add-on, is not installed: run `npm install` first');
  }
}

/**
 * Builds one target; returns false when it was left out for want of its cross compiler.
 * @param {string} name
 * @param {boolean} required
 */
function build(name, required) {
  const target = TARGETS[name];
  if (!target) fail(`unknown target ${name}; known: ${Object.keys(TARGETS).join(', ')}`);
  const native = process.platform === 'linux' && process.arch === target.arch;
  if (!native && !target.crossToolchain) fail(`${name} can only be built on ${name} itself`);
  const compiler = native ? null : target.crossCompiler;
  if (compiler && !onPath(compiler.command)) {
    const need = `${name} needs ${compiler.command} (Debian ${compiler.debianPackage})`;
    if (required) fail(`${need}; apt-get install ${compiler.debianPackage}`);
    console.error(`build-prebuilds: ${name} skipped: ${need}; apt-get install ${compiler.debianPackage}`);
    return false;
  }

  const out = path.join(ROOT, 'build-prebuild', name);
  const cmakeJs = cmakeJsCommand();
  const args = [
    cmakeJs,
    'rebuild',
    '--out',
    out,
    '--parallel',
    String(os.availableParallelism()),
    // Stripped: the shipped binary carries no symbol table beyond its one export.
    '--CDCMAKE_SHARED_LINKER_FLAGS=-s',
    '--CDDIRTALLY_PORTABLE=ON',
  ];
  if (!native) args.push(`--CDCMAKE_TOOLCHAIN_FILE=${target.crossToolchain}`);
  console.error(`build-prebuilds: ${name}${native ? '' : ' (cross-compiled)'}`);
  // The build's progress goes to standard error, so that `npm pack --json` prints only its JSON.
  const result = spawnSync(process.execPath, args, { cwd: ROOT, stdio: ['ignore', process.stderr, 'inherit'] });
  if (result.status !== 0) fail(`the ${name} build failed`);

  const destination = path.join(ROOT, 'prebuilds', name);
  fs.mkdirSync(destination, { recursive: true });
  fs.copyFileSync(path.join(out, 'Release', 'dirtally.node'), path.join(destination, 'dirtally.glibc.node'));
  return true;
}

const requested = process.argv.slice(2);
const names = requested.length ? requested : Object.keys(TARGETS);
cmakeJsCommand();
fs.rmSync(path.join(ROOT, 'prebuilds'), { recursive: true, force: true });
for (const name of names) build(name, requested.length > 0 || inCi);
