'use strict';

// What `npm pack` puts in the tarball: what a user needs to use the package (the JavaScript entries
// and their loader, their types, the command, the prebuilt binaries, README, docs/ and LICENSE) and to
// build it from source (the C++ sources and their build file), and nothing else: no build trees,
// tests, benchmarks or dependencies. And what installing it runs: nothing.
const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const REPOSITORY = path.join(__dirname, '..', '..');
const NPM_TIMEOUT_MS = 120_000;
const TOP_LEVEL_FILES = [
  'package.json',
  'README.md',
  'LICENSE',
  'CMakeLists.txt',
  'index.js',
  'index.mjs',
  'index.d.ts',
  'index.d.mts',
];
const PACKED_FOLDERS = ['src', 'bin', 'lib', 'docs'];
const manifest = require('../../package.json');
// Present only once `npm run build:prebuilds` (or `npm pack`) has made them; one for each CPU in "cpu".
const PREBUILT_BINARIES = manifest.cpu.map((cpu) => `prebuilds/linux-${cpu}/dirtally.glibc.node`);

function packedFiles() {
  return new Promise((resolve, reject) => {
    const npm = ['pack', '--dry-run', '--json', '--ignore-scripts'];
    execFile('npm', npm, { cwd: REPOSITORY, timeout: NPM_TIMEOUT_MS, maxBuffer: 64 << 20 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`npm pack failed: ${error.message}\n${stderr}`));
      else resolve(JSON.parse(stdout)[0].files.map((file) => file.path));
    });
  });
}

function filesBelow(folder) {
  return fs
    .readdirSync(path.join(REPOSITORY, folder), { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(REPOSITORY, path.join(entry.parentPath ?? entry.path, entry.name)));
}

/** Every file that package.json points at: main, types, bin and each target of "exports". */
function referencedFiles(manifest) {
  const targets = [];
  const collect = (value) => {
    if (typeof value === 'string') targets.push(path.normalize(value));
    else if (value && typeof value === 'object') Object.values(value).forEach(collect);
  };
  collect([manifest.main, manifest.types, manifest.bin, manifest.exports]);
  return [...new Set(targets)];
}

describe('packed tarball', () => {
  let files;
  before(async () => {
    files = await packedFiles();
  });

  it('holds the top-level files a user needs', () => {
    assert.deepEqual(
      TOP_LEVEL_FILES.filter((file) => !files.includes(file)),
      [],
    );
  });

  for (const folder of PACKED_FOLDERS) {
    it(`holds every file below ${folder}/`, () => {
      assert.deepEqual(
        filesBelow(folder).filter((file) => !files.includes(file)),
        [],
      );
    });
  }

  it('holds the prebuilt binaries there are', () => {
    const built = PREBUILT_BINARIES.filter((file) => fs.existsSync(path.join(REPOSITORY, file)));
    assert.deepEqual(
      built.filter((file) => !files.includes(file)),
      [],
    );
  });

  it('holds nothing else', () => {
    const unexpected = files.filter(
      (file) =>
        !TOP_LEVEL_FILES.includes(file) &&
        !PREBUILT_BINARIES.includes(file) &&
        !PACKED_FOLDERS.some((folder) => file.startsWith(`${folder}/`)),
    );
    assert.deepEqual(unexpected, []);
  });

  it('holds every file that package.json points at', () => {
    assert.deepEqual(
      referencedFiles(manifest).filter((file) => !files.includes(file)),
      [],
    );
  });

  it('the command starts with a node shebang', () => {
    const command = fs.readFileSync(path.join(REPOSITORY, manifest.bin.dirtally), 'utf8');
    assert.match(command, /^#!\/usr\/bin\/env node\n/);
  });
});

describe('installing the package', () => {
  // npm counts `prepare` as an install script too when the package comes from a tarball or a path.
  it('runs no script', () => {
    const installScripts = ['preinstall', 'install', 'postinstall', 'prepare'].filter(
      (name) => name in manifest.scripts,
    );
    assert.deepEqual(installScripts, []);
  });

  it('brings only the loader; the build tools are for development', () => {
    assert.deepEqual(Object.keys(manifest.dependencies), ['node-gyp-build']);
    for (const tool of ['cmake-js', 'node-api-headers']) assert.ok(tool in manifest.devDependencies, tool);
  });
});
