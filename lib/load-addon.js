'use strict';

// Finds and loads the native add-on. A build from source in build/Release wins when there is one:
// that is the add-on a development clone has just built, or the one a user built on purpose in an
// installed package. Otherwise the prebuilt binary for this platform, CPU and libc is loaded from
// prebuilds/<platform>-<arch>/ (the layout node-gyp-build reads). A platform with neither gets one
// Error that names the prebuilt binaries there are and the command that builds from source.
//
// node-gyp-build is loaded only when neither a build from source nor the prebuilt binary this
// package ships for the running platform is where node-gyp-build would find it: its loading and
// its search take milliseconds of every start. Its overrides (PREBUILDS_ONLY, DIRTALLY_PREBUILD,
// which names another package directory, and those of the platform, CPU and libc) are honoured by
// leaving the choice to it whenever one is set.
const fs = require('node:fs');
const path = require('node:path');

const PACKAGE_ROOT = path.join(__dirname, '..');
const PREBUILDS = path.join(PACKAGE_ROOT, 'prebuilds');
const BUILT_FROM_SOURCE = path.join(PACKAGE_ROOT, 'build', 'Release', 'dirtally.node');

// Builds build/Release/dirtally.node in the package directory; cmake-js brings node-api-headers.
const BUILD_FROM_SOURCE = 'npx --yes cmake-js@8.0.0 compile';

/** The prebuilt binaries this package holds, as "linux-x64 (glibc)". */
function availablePrebuilds() {
  const readdir = (dir) => {
    try {
      return fs.readdirSync(dir);
    } catch {
      return [];
    }
  };
  return readdir(PREBUILDS).flatMap((tuple) =>
    readdir(path.join(PREBUILDS, tuple))
      .filter((file) => file.endsWith('.node'))
      .map((file) => {
        const libc = file.split('.').find((tag) => tag === 'glibc' || tag === 'musl');
        return libc ? `${tuple} (${libc})` : tuple;
      }),
  );
}

function missingAddonError(cause) {
  // node-gyp-build's message names what it looked for as key=value pairs.
  const looked = (key) => new RegExp(`\\b${key}=(\\S+)`).exec(cause.message)?.[1] ?? 'unknown';
  const here = `${looked('platform')}-${looked('arch')}, ${looked('libc')}`;
  const prebuilds = availablePrebuilds();
  const error = /** @type {Error & { code?: string }} */ (
    new Error(
      `dirtally: no prebuilt binary fits this platform (${here}) and the add-on was not ` +
        `built from source. Prebuilt binaries in this package: ${prebuilds.length ? prebuilds.join(', ') : 'none'}. ` +
        `To build it from source (needs cmake >= 3.18 and a C++20 compiler), run: ` +
        `cd ${JSON.stringify(PACKAGE_ROOT)} && ${BUILD_FROM_SOURCE}`,
      { cause },
    )
  );
  error.code = 'DIRTALLY_ADDON_MISSING';
  return error;
}

const OVERRIDES = [
  'PREBUILDS_ONLY',
  'DIRTALLY_PREBUILD',
  'npm_config_arch',
  'npm_config_platform',
  'LIBC',
  'ARM_VERSION',
];

/** The build from source, when no override asks node-gyp-build to choose; else null. */
function builtFromSource() {
  if (process.env.PREBUILDS_ONLY || process.env.DIRTALLY_PREBUILD) return null;
  return fs.existsSync(BUILT_FROM_SOURCE) ? BUILT_FROM_SOURCE : null;
}

/**
 * The prebuilt binary node-gyp-build would choose, where this package ships one (Linux with glibc,
 * on the CPU this runs on) and nothing else could come first: no override, and no debug build
 * (which node-gyp-build takes before a prebuilt binary); else null.
 */
function shippedPrebuild() {
  if (process.platform !== 'linux' || OVERRIDES.some((name) => process.env[name])) return null;
  // node-gyp-build's own test for musl.
  if (fs.existsSync('/etc/alpine-release')) return null;
  const file = path.join(PREBUILDS, `linux-${process.arch}`, 'dirtally.glibc.node');
  if (!fs.existsSync(file) || fs.existsSync(path.join(PACKAGE_ROOT, 'build', 'Debug'))) return null;
  return file;
}

/** The path of the add-on this process loads. */
function resolveAddon() {
  const built = builtFromSource() ?? shippedPrebuild();
  if (built !== null) return built;
  try {
    return require('node-gyp-build').resolve(PACKAGE_ROOT);
  } catch (error) {
    if (error instanceof Error && error.message.startsWith('No native build was found')) {
      throw missingAddonError(error);
    }
    throw error;
  }
}

let loaded = null;

/** The add-on, loaded at the first call; later calls return the same object. */
function loadAddon() {
  if (loaded === null) loaded = require(resolveAddon());
  return loaded;
}

module.exports = { loadAddon, resolveAddon, BUILD_FROM_SOURCE };
