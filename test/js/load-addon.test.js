'use strict';

// Which add-on the package loads: a build from source in build/Release before a prebuilt binary,
// the prebuilt binary of this platform without one, and on a platform with neither one Error that
// names the prebuilt binaries there are and the command that builds from source. Each case is a
// copy of the package's JavaScript in a temporary directory with the add-on files the case lays
// out; a platform without a prebuilt binary is played through node-gyp-build's own overrides of
// the CPU (npm_config_arch) and the libc (LIBC).
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPOSITORY = path.join(__dirname, '..', '..');
const BUILT_ADDON = path.join(REPOSITORY, 'build', 'Release', 'dirtally.node');
const HOST_PREBUILD = `prebuilds/linux-${process.arch}/dirtally.glibc.node`;
const OTHER_PREBUILD = `prebuilds/linux-${process.arch === 'arm64' ? 'x64' : 'arm64'}/dirtally.glibc.node`;
const { BUILD_FROM_SOURCE } = require('../../lib/load-addon.js');

// A package laid out with `files`: each one a copy of the add-on built from source.
function stagePackage(root, name, files) {
  const dir = path.join(root, name);
  fs.mkdirSync(dir);
  for (const entry of ['package.json', 'index.js', 'lib']) {
    fs.cpSync(path.join(REPOSITORY, entry), path.join(dir, entry), { recursive: true });
  }
  fs.symlinkSync(path.join(REPOSITORY, 'node_modules'), path.join(dir, 'node_modules'));
  for (const file of files) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.copyFileSync(BUILT_ADDON, path.join(dir, file));
  }
  return dir;
}

// Loads the staged package in a child and reports which file it loaded and one call's result,
// or the Error that loading threw.
function loadIn(dir, env = {}) {
  const code = `
    const { resolveAddon } = require('./lib/load-addon.js');
    try {
      const { getFolderSize } = require('.');
      const searched = Object.keys(require.cache).some((file) => file.includes('node-gyp-build'));
      getFolderSize('lib').then((size) => console.log(JSON.stringify({ loaded: resolveAddon(), size: typeof size, searched })));
    } catch (error) {
      console.log(JSON.stringify({ code: error.code, message: error.message, cause: error.cause?.message }));
    }`;
  const childEnv = Object.fromEntries(Object.entries(process.env).filter(([name]) => !/^npm_/i.test(name)));
  const result = spawnSync(process.execPath, ['-e', code], {
    cwd: dir,
    env: { ...childEnv, ...env },
    encoding: 'utf8',
    timeout: 30_000,
  });
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

describe('loading the add-on', () => {
  let root;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-load-'));
  });
  after(() => {
    fs.rmSync(root, { recursive: true, force: true });
  });

  // searched: whether node-gyp-build was loaded to find it (the two common cases need not).
  const loads = [
    {
      name: 'a build from source wins over a prebuilt binary (a development clone)',
      files: ['build/Release/dirtally.node', HOST_PREBUILD],
      loaded: 'build/Release/dirtally.node',
      searched: false,
    },
    {
      name: 'the prebuilt binary of this CPU, without a build from source (an installed package)',
      files: [HOST_PREBUILD, OTHER_PREBUILD],
      loaded: HOST_PREBUILD,
      searched: false,
    },
    {
      name: "a debug build before the prebuilt binary, as node-gyp-build's choice",
      files: ['build/Debug/dirtally.node', HOST_PREBUILD],
      loaded: 'build/Debug/dirtally.node',
      searched: true,
    },
  ];
  for (const [index, load] of loads.entries()) {
    it(load.name, () => {
      const dir = stagePackage(root, `load-${index}`, load.files);
      assert.deepEqual(loadIn(dir), { loaded: path.join(dir, load.loaded), size: 'bigint', searched: load.searched });
    });
  }

  const missing = [
    {
      name: 'another CPU',
      env: { npm_config_arch: 'riscv64' },
      platform: 'linux-riscv64, glibc',
    },
    {
      name: 'musl',
      env: { LIBC: 'musl' },
      platform: `linux-${process.arch}, musl`,
    },
  ];
  for (const [index, other] of missing.entries()) {
    it(`${other.name}: one Error naming the prebuilt binaries and the command that builds from source`, () => {
      const dir = stagePackage(root, `missing-${index}`, [HOST_PREBUILD, OTHER_PREBUILD]);
      const outcome = loadIn(dir, other.env);
      assert.equal(outcome.code, 'DIRTALLY_ADDON_MISSING');
      const binaries = [HOST_PREBUILD, OTHER_PREBUILD].map((file) => `${file.split('/')[1]} (glibc)`);
      assert.equal(
        outcome.message,
        `dirtally: no prebuilt binary fits this platform (${other.platform}) and the add-on was not built from ` +
          `source. Prebuilt binaries in this package: ${binaries.sort().join(', ')}. To build it from source ` +
          `(needs cmake >= 3.18 and a C++20 compiler), run: cd ${JSON.stringify(dir)} && ${BUILD_FROM_SOURCE}`,
      );
      assert.match(outcome.cause, /^No native build was found/);
    });
  }

  it('a package without prebuilt binaries says there are none', () => {
    const dir = stagePackage(root, 'none', []);
    assert.match(loadIn(dir).message, /Prebuilt binaries in this package: none\./);
  });
});
